// The log line format and what may appear in it.
#include "shared/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

// The buffer holds capacity bytes and is then cut to the length FormatLogLine returns, so the
// string is exactly the formatted line.
std::string Format(LogLevel level, const char* event, const char* details, std::size_t capacity = 512) {
  std::string buffer(capacity, '\0');
  buffer.resize(FormatLogLine(buffer.data(), buffer.size(), level, event, details));
  return buffer;
}

// The level is written in lower case, and the time has millisecond precision. The number in
// brackets must be this process's pid.
TEST(LogLine, HasProgramPidUtcTimeLevelEventAndDetails) {
  SetLogProgram("VemloClient");
  const std::string line = Format(LogLevel::Warn, "version-check", "http://h/x failed");
  const std::regex shape(R"(VemloClient\[(\d+)\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} warn version-check: http://h/x failed\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
  EXPECT_EQ(std::stol(match[1]), static_cast<long>(getpid()));
}

// Control characters become spaces and ESC is dropped, so the color sequence leaves "[31m". With a
// 64-byte buffer, the line fills it exactly and still ends with the newline.
TEST(LogLine, StaysOneLineAndWithinItsBuffer) {
  SetLogProgram("VemloUpdate");
  const std::string line = Format(LogLevel::Error, "bad", "a\nb\rc\td\x1b[31m");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(line.find(" error bad: a b c d [31m\n"), std::string::npos) << line;

  const std::string cut = Format(LogLevel::Info, "event", std::string(400, 'x').c_str(), 64);
  EXPECT_EQ(cut.size(), 64u);
  EXPECT_EQ(cut.back(), '\n');
}

// Empty details leave out the colon as well.
TEST(LogLine, NoDetailsNoColon) {
  const std::string line = Format(LogLevel::Info, "quit", "");
  EXPECT_TRUE(line.ends_with(" info quit\n")) << line;
}

// Credentials before '@' in the host part are dropped, while an '@' in the path is kept. Text
// without a scheme passes through unchanged.
TEST(LoggableUrl, DropsQueryFragmentAndCredentials) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h:1/a/b.html?token=1#x", "http://h:1/a/b.html"},
      {"https://user:pw@h/login", "https://h/login"},
      {"http://h/p#frag", "http://h/p"},
      {"http://h/a@b", "http://h/a@b"},
      {"127.0.0.1:8080/f", "127.0.0.1:8080/f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoggableUrl(c.in), c.out) << c.in;
}

}  // namespace
