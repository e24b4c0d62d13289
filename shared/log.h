#pragma once
// One line per event on standard error, shared by both programs:
//   PROGRAM[PID] YYYY-MM-DDTHH:MM:SS.mmm LEVEL event: details
// (UTC). Each line goes out with a single write(2), so lines of several processes writing to
// the same journal or terminal never interleave. No colour, never more than one line: control
// characters in the details are replaced by blanks.
#include <cstddef>
#include <string>
#include <string_view>

enum class LogLevel { Info, Warn, Error };

// The program name in front of every line; set once at start, before any thread is started.
// Until then lines carry the name of the running executable.
void SetLogProgram(const char* name);

void LogEvent(LogLevel level, std::string_view event, std::string_view details = {});
inline void LogInfo(std::string_view event, std::string_view details = {}) {
  LogEvent(LogLevel::Info, event, details);
}
inline void LogWarn(std::string_view event, std::string_view details = {}) {
  LogEvent(LogLevel::Warn, event, details);
}
inline void LogError(std::string_view event, std::string_view details = {}) {
  LogEvent(LogLevel::Error, event, details);
}

// Formats one log line, newline included, into out[0..capacity) and returns its length (cut to
// the capacity). Async-signal-safe: no allocation, no locks, no locale; the crash filter uses it
// to report a written dump from inside the signal handler.
std::size_t FormatLogLine(char* out, std::size_t capacity, LogLevel level, const char* event,
                          const char* details);

// An address as it may be logged: without its query, fragment and user name or password
// (which may carry tokens).
std::string LoggableUrl(std::string_view url);
