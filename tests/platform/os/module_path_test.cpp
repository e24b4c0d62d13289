// The running executable's path, from folders with long and non-ASCII names.
#include "platform/os/module_path.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "tests/platform/os/probe.h"

namespace {

using vemlo::test::TempFolder;

struct FolderCase {
  const char* name;
  // The folder path is relative and is made inside a private temporary folder.
  std::string folder;        // relative, made inside a private temporary folder
  std::string widePathTail;  // what the wide path shows of `folder`, as UTF-8
};

// The long case is 120 * 3 + 2 = 362 characters. In the last case the 0xFF byte cannot be decoded,
// so the wide path shows U+FFFD, which is EF BF BD in UTF-8.
const FolderCase kFolderCases[] = {
    {"plain", "app", "app"},
    {"longer than 260 characters", std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c'),
     std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c')},
    {"non-ASCII", "Pr\xC3\xBC" "fung \xE4\xB8\xAD\xE6\x96\x87", "Pr\xC3\xBC" "fung \xE4\xB8\xAD\xE6\x96\x87"},
    {"not UTF-8", "bad\xFF" "name", "bad\xEF\xBF\xBD" "name"},
};

class ModulePathTest : public testing::TestWithParam<FolderCase> {};

TEST_P(ModulePathTest, NamesTheRunningCopy) {
  TempFolder temp;
  // Both expected paths are built on the canonical form of the temporary folder, which is the form
  // the reported path must match.
  const std::string base = std::filesystem::canonical(temp.Path()).string();
  std::filesystem::create_directories(temp / GetParam().folder);
  // The probe executable is copied into the case's folder, so the running copy's path passes
  // through that folder.
  temp.CopyIn(VEMLO_OS_PROBE, GetParam().folder + "/os_probe");
  // RunProbe runs the copy and reads its values from probe.out. at() throws if the probe did not
  // report a key, which fails the test.
  const auto values = vemlo::test::RunProbe(temp / (GetParam().folder + "/os_probe"), temp / "probe.out");
  EXPECT_EQ(values.at("module_path"), base + "/" + GetParam().folder + "/os_probe");
  EXPECT_EQ(values.at("module_path_wide"), base + "/" + GetParam().widePathTail + "/os_probe");
}

INSTANTIATE_TEST_SUITE_P(Cases, ModulePathTest, testing::ValuesIn(kFolderCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(ModulePathTest, ThisProgram) {
  const std::string path = GetModuleFileNameA();
  // The path must equal the canonical target of /proc/self/exe.
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
