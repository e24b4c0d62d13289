/*
 * Reads INI-style text as UTF-16 and looks up one value. GetPrivateProfileStringW reads the file
 * with ReadSmallFile and passes the bytes to FindProfileValue. It then cuts the found value, or
 * the default, to the caller's buffer size with CutToBuffer. FindProfileValue first decodes the
 * bytes by their byte-order mark in DecodeProfileText. It then scans line by line, tracking
 * whether the current section matches, and returns at the first matching key.
 */
#include "platform/os/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/code_page.h"

namespace {

// Checked against fstat's size and again while reading, since the file may grow in between.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\v' || unit == u'\f'; }

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII letters fold; every other unit must match exactly.
char16_t FoldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // An odd trailing byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // Example: bytes 41 00 give U+0041 little-endian and U+4100 big-endian.
    text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return text;
}

std::u16string DecodeProfileText(std::string_view bytes) {
  // The byte-order mark picks the decoder and is removed. Without one the text is taken as UTF-8,
  // with a UTF-8 mark stripped first.
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::u16string text;
  MultiByteToWide(CodePage::Utf8, bytes, text);
  return text;
}

std::u16string_view Unquote(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Whole contents of a regular file of at most kMaxFileSize bytes.
std::optional<std::string> ReadSmallFile(const std::u16string& fileName) {
  const std::string path = WideToMultiByte(CodePage::Utf8, fileName);
  // An empty name, or a path holding a zero byte, could not reach open intact.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // O_NONBLOCK: a fifo planted under the name must not hang the reader before fstat says so.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaxFileSize) {
    std::string data;
    char chunk[16384];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      // A read interrupted by a signal is retried; any other error leaves contents empty.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        // Contents are set only at end of file, so a failed or oversized read yields nullopt.
        contents = std::move(data);
        break;
      }
      data.append(chunk, static_cast<std::size_t>(got));
      if (data.size() > kMaxFileSize) break;
    }
  }
  close(fd);
  return contents;
}

std::u16string CutToBuffer(std::u16string_view text, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  // A text shorter than bufferSize fits together with its terminator.
  if (text.size() < bufferSize) return std::u16string(text);
  // Example: bufferSize 4 keeps three units. If units 2 and 3 form a surrogate pair, only two are
  // kept.
  std::size_t length = bufferSize - 1;
  // Keep no half of a surrogate pair at the cut.
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF &&
      text[length] >= 0xDC00 && text[length] <= 0xDFFF) {
    --length;
  }
  return std::u16string(text.substr(0, length));
}

}  // namespace

std::optional<std::u16string> FindProfileValue(std::string_view contents, std::u16string_view section,
                                               std::u16string_view key) {
  const std::u16string text = DecodeProfileText(contents);
  std::u16string_view rest = text;
  bool inSection = false;
  while (!rest.empty()) {
    // Both "\r" and "\n" end a line, so "\r\n" leaves an empty line that is skipped.
    const std::size_t end = rest.find_first_of(u"\r\n");
    const std::u16string_view line = TrimBlanks(rest.substr(0, end));
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      // The last ']' closes the name, so "[a]b]" names section a]b.
      const std::size_t close = line.rfind(u']');
      if (close != std::u16string_view::npos) {
        // A '[' line without ']' leaves inSection as it was.
        inSection = EqualNoCase(TrimBlanks(line.substr(1, close - 1)), section);
      }
      continue;
    }
    const std::size_t equals = line.find(u'=');
    // Lines before any header are skipped because inSection starts false.
    if (!inSection || equals == std::u16string_view::npos) continue;
    if (!EqualNoCase(TrimBlanks(line.substr(0, equals)), key)) continue;
    // Trimming comes before unquoting, so blanks inside the quotes are kept.
    const std::u16string_view value = Unquote(TrimBlanks(line.substr(equals + 1)));
    return std::u16string(value.substr(0, value.find(u'\0')));
  }
  return std::nullopt;
}

std::u16string GetPrivateProfileStringW(std::u16string_view section, std::u16string_view key,
                                        std::u16string_view defaultValue, std::size_t bufferSize,
                                        const std::u16string& fileName) {
  // A missing or unreadable file is handled like a missing key.
  if (const std::optional<std::string> contents = ReadSmallFile(fileName)) {
    if (const std::optional<std::u16string> value = FindProfileValue(*contents, section, key)) {
      return CutToBuffer(*value, bufferSize);
    }
  }
  while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
  // Only the default's trailing blanks were removed; leading blanks stay.
  return CutToBuffer(defaultValue, bufferSize);
}
