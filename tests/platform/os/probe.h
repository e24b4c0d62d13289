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

namespace vemlo::test {

inline std::map<std::string, std::string> RunProbe(const std::string& program, const std::string& outputPath) {
  std::filesystem::remove(outputPath);
  ChildProcess probe({program}, {}, outputPath);
  EXPECT_TRUE(probe.Started()) << program;
  EXPECT_EQ(probe.Wait(), std::optional<int>(0)) << program;
  std::string text;
  EXPECT_TRUE(ReadWholeFile(outputPath, text));
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace vemlo::test
