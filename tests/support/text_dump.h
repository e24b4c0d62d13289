#pragma once
// Readable forms of text for test failure messages, and test-name-safe words.
#include <map>
#include <string>

namespace vemlo::test {

// "C3 A9 " for the bytes C3 A9.
std::string Hex(const std::string& bytes);
// "00E9 D83D " for the UTF-16 units 00E9 D83D.
std::string Hex(const std::u16string& units);
// The name with every character other than a letter or digit replaced by "_".
std::string TestName(std::string name);

// The "name=value" lines of a text (a probe program's output); other lines are skipped.
std::map<std::string, std::string> ParseKeyValueLines(const std::string& text);

}  // namespace vemlo::test
