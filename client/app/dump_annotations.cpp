/*
 * Reads the simple key/value string annotations of a minidump's Crashpad info stream, giving an
 * empty map for a file that cannot be opened or has no such stream, and keeping whatever was read
 * before any malformed part. DumpReader wraps a read-only descriptor and checks every read against
 * the file size, so offsets taken from the file cannot reach past its end. ReadDumpAnnotations
 * goes from the header through the stream directory to the dictionary.
 */
#include "client/app/dump_annotations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/crash/minidump_format.h"

namespace {

// Bounds on dictionary entries and on one string's length, so a corrupt count or length cannot
// make the loop long or the allocation large.
constexpr std::uint32_t kMaxEntries = 64;
constexpr std::uint32_t kMaxText = 4096;

class DumpReader {
 public:
  explicit DumpReader(const std::string& path) : m_nFile(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info{};
    if (m_nFile >= 0 && fstat(m_nFile, &info) == 0) m_nSize = static_cast<std::uint64_t>(info.st_size);
  }
  ~DumpReader() {
    if (m_nFile >= 0) close(m_nFile);
  }
  DumpReader(const DumpReader&) = delete;
  DumpReader& operator=(const DumpReader&) = delete;

  bool Read(std::uint64_t nOffset, void* pOut, std::size_t nSize) const {
    // Checked as a subtraction so that nOffset + nSize cannot overflow; a descriptor that failed
    // to open makes every read fail.
    if (m_nFile < 0 || nOffset > m_nSize || nSize > m_nSize - nOffset) return false;
    return pread(m_nFile, pOut, nSize, static_cast<off_t>(nOffset)) == static_cast<ssize_t>(nSize);
  }
  // A UTF-8 string record: 32-bit length, then the bytes.
  bool ReadText(std::uint32_t nRva, std::string& text) const {
    std::uint32_t nLength = 0;
    if (!Read(nRva, &nLength, sizeof nLength) || nLength > kMaxText) return false;
    text.resize(nLength);
    return Read(static_cast<std::uint64_t>(nRva) + sizeof nLength, text.data(), nLength);
  }

 private:
  int m_nFile;
  std::uint64_t m_nSize = 0;
};

}  // namespace

std::map<std::string, std::string> ReadDumpAnnotations(const std::string& path) {
  std::map<std::string, std::string> annotations;
  const DumpReader dump(path);
  minidump::Header header{};
  if (!dump.Read(0, &header, sizeof header) || header.Signature != minidump::kSignature) return annotations;
  // At most 256 directory entries are examined, whatever the header claims.
  for (std::uint32_t i = 0; i < header.NumberOfStreams && i < 256; ++i) {
    minidump::Directory entry{};
    if (!dump.Read(header.StreamDirectoryRva + static_cast<std::uint64_t>(i) * sizeof entry, &entry, sizeof entry)) {
      break;
    }
    if (entry.StreamType != minidump::kStreamCrashpadInfo || entry.Location.DataSize < sizeof(minidump::CrashpadInfo)) {
      continue;
    }
    minidump::CrashpadInfo info{};
    std::uint32_t nCount = 0;
    if (!dump.Read(entry.Location.Rva, &info, sizeof info) ||
        !dump.Read(info.SimpleAnnotations.Rva, &nCount, sizeof nCount)) {
      break;
    }
    // Entries read before the first bad one are kept, and emplace keeps the first value of a
    // repeated key.
    for (std::uint32_t n = 0; n < nCount && n < kMaxEntries; ++n) {
      minidump::DictionaryEntry pair{};
      std::string key, value;
      const std::uint64_t nAt = info.SimpleAnnotations.Rva + sizeof nCount + static_cast<std::uint64_t>(n) * sizeof pair;
      if (!dump.Read(nAt, &pair, sizeof pair) || !dump.ReadText(pair.KeyRva, key) ||
          !dump.ReadText(pair.ValueRva, value)) {
        break;
      }
      annotations.emplace(std::move(key), std::move(value));
    }
    // Only the first Crashpad info stream large enough to hold the structure is read.
    break;
  }
  return annotations;
}
