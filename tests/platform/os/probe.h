#pragma once
// Runs a copy of os_probe and reads the "name=value" lines it prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_dump.h"

namespace vemlo::test {

inline std::map<std::string, std::string> RunProbe(const std::string& program, const std::string& outputPath) {
  std::filesystem::remove(outputPath);
  ChildProcess probe({program}, {}, outputPath);
  EXPECT_TRUE(probe.Started()) << program;
  EXPECT_EQ(probe.Wait(), std::optional<int>(0)) << program;
  std::string text;
  EXPECT_TRUE(ReadWholeFile(outputPath, text));
  return ParseKeyValueLines(text);
}

}  // namespace vemlo::test
