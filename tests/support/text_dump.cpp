/*
 * Turns byte and UTF-16 strings into spaced hex, turns names into words fit for test names, and
 * splits name=value output into a map. Each function stands alone and shares no state.
 */
#include "tests/support/text_dump.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace vemlo::test {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Four bytes hold two hex digits, the space and the terminating zero; the UTF-16 form below
  // needs six for its four digits.
  char part[4];
  for (const char byte : bytes) {
    std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(byte));
    out += part;
  }
  return out;
}

std::string Hex(const std::u16string& units) {
  std::string out;
  char part[6];
  for (const char16_t unit : units) {
    std::snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(unit));
    out += part;
  }
  return out;
}

std::string TestName(std::string name) {
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::map<std::string, std::string> ParseKeyValueLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    // Splits at the first '=', so a value may itself contain '='. A repeated name keeps its last
    // value, and a line without '=' adds nothing.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace vemlo::test
