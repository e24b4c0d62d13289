#include "shared/log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Written once before threads start; read by every line afterwards (and by the crash filter).
char g_program[32] = "";

// Appends text to out, stopping at the capacity; control characters become blanks.
struct LineBuffer {
  char* out;
  std::size_t capacity;
  std::size_t length = 0;

  void Put(char c) {
    // Characters past the capacity are dropped silently, so long details only shorten the line and
    // never overrun out.
    if (length < capacity) out[length++] = c;
  }
  void PutText(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // Each control byte, tab and newline included, becomes one blank, which keeps the entry on
      // one line; bytes from 0x80 up, such as UTF-8, pass unchanged.
      Put(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
    }
  }
  void PutText(const char* text) { PutText(text, std::strlen(text)); }
  // Digits are gathered lowest first, then zeros pad up to width; a wider number is never cut:
  // month 7 at width 2 gives "07", year 12345 at width 4 gives "12345".
  void PutNumber(unsigned long value, int width) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    for (int i = n; i < width; ++i) Put('0');
    while (n > 0) Put(digits[--n]);
  }
};

// Civil date from days since 1970-01-01 (proleptic Gregorian), without gmtime's locks.
void CivilFromDays(long days, long& year, unsigned& month, unsigned& day) {
  // Moves the epoch to 0000-03-01 so a leap day ends each computed year; 146097 is the day count
  // of a 400-year era. Day 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day
  // 1, month 1, year 369 + 1600 + 1 = 1970.
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

const char* ProgramName() {
  if (g_program[0] == '\0') {
    // Async-signal-safe fallback: the kernel's name of this process.
    static char comm[32];
    // The file is read only while comm is still empty; when /proc cannot be read the name stays
    // "vemlo".
    if (comm[0] == '\0') {
      const int fd = ::open("/proc/self/comm", 0);
      if (fd >= 0) {
        const ssize_t n = ::read(fd, comm, sizeof comm - 1);
        ::close(fd);
        // The kernel's name ends in a newline, which is cut here.
        if (n > 0) comm[comm[n - 1] == '\n' ? n - 1 : n] = '\0';
      }
      if (comm[0] == '\0') std::strcpy(comm, "vemlo");
    }
    return comm;
  }
  return g_program;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
  }
  return "info";
}

}  // namespace

void SetLogProgram(const char* name) {
  // strncpy copies at most 31 bytes and the next line terminates, so a longer name is cut rather
  // than overflowing.
  std::strncpy(g_program, name, sizeof g_program - 1);
  g_program[sizeof g_program - 1] = '\0';
}

std::size_t FormatLogLine(char* out, std::size_t capacity, LogLevel level, const char* event,
                          const char* details) {
  if (capacity == 0) return 0;
  // length stays at most capacity - 1, so the newline written at the end always fits.
  LineBuffer line{out, capacity - 1};  // room kept for the newline
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long year = 0;
  unsigned month = 0, day = 0;
  const long seconds = static_cast<long>(now.tv_sec);
  // Division by 86400 gives whole days since the epoch and the remainder the second of that day:
  // 90061 s is day 1 (1970-01-02) at 01:01:01.
  CivilFromDays(seconds / 86400, year, month, day);
  const long secondOfDay = seconds % 86400;

  line.PutText(ProgramName());
  line.Put('[');
  line.PutNumber(static_cast<unsigned long>(getpid()), 1);
  line.PutText("] ");
  line.PutNumber(static_cast<unsigned long>(year), 4);
  line.Put('-');
  line.PutNumber(month, 2);
  line.Put('-');
  line.PutNumber(day, 2);
  line.Put('T');
  line.PutNumber(static_cast<unsigned long>(secondOfDay / 3600), 2);
  line.Put(':');
  line.PutNumber(static_cast<unsigned long>(secondOfDay / 60 % 60), 2);
  line.Put(':');
  line.PutNumber(static_cast<unsigned long>(secondOfDay % 60), 2);
  line.Put('.');
  line.PutNumber(static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
  line.Put(' ');
  line.PutText(LevelName(level));
  line.Put(' ');
  line.PutText(event);
  // Null or empty details also drop the ": " separator.
  if (details != nullptr && details[0] != '\0') {
    line.PutText(": ");
    line.PutText(details);
  }
  out[line.length] = '\n';
  // The length counts the newline and so never exceeds capacity.
  return line.length + 1;
}

void LogEvent(LogLevel level, std::string_view event, std::string_view details) {
  const std::string eventText(event);
  const std::string detailText(details);
  // The 128 extra bytes hold the fixed part: a name of at most 31 bytes, the pid, the 23-character
  // timestamp, the level and the separators, so event and details are not cut.
  std::vector<char> buffer(eventText.size() + detailText.size() + 128);
  const std::size_t n = FormatLogLine(buffer.data(), buffer.size(), level, eventText.c_str(),
                                      detailText.c_str());
  // One write per line; a short write (a full pipe) is finished, never split across lines.
  std::size_t done = 0;
  while (done < n) {
    const ssize_t written = ::write(STDERR_FILENO, buffer.data() + done, n - done);
    // An error, an interrupted call included, ends the line where it is; nothing is retried.
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
}

std::string LoggableUrl(std::string_view url) {
  std::string text(url.substr(0, url.find_first_of("?#")));
  // A user name or password in the authority is a secret too.
  const std::size_t scheme = text.find("://");
  if (scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = text.find('/', start);
    // The last '@' before the first '/' after the scheme ends the user part; an '@' further along
    // the path is left alone.
    const std::size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at >= start) text.erase(start, at + 1 - start);
  }
  return text;
}
