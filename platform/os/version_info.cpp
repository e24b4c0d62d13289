/*
 * Looks up a version note in an ELF image, either a file read through pread or bytes already in
 * memory, both behind the ByteSource interface. FindVersionNote checks the identification bytes
 * for class and byte order, then reads the section header table entry by entry. For each SHT_NOTE
 * section of bounded size, it loads the contents and lets FindInNotes walk the notes. A note
 * matches only by owner name, type and a 16-byte descriptor. Its eight 16-bit numbers fill
 * fileVersion, then productVersion, in the image's byte order.
 */
#include "platform/os/version_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kSectionTypeNote = 7;    // SHT_NOTE
constexpr std::uint32_t kVersionNoteType = 1;
constexpr char kVersionNoteOwner[] = "Vemlo";    // with its terminator: 6 bytes
constexpr std::uint64_t kVersionNoteSize = 16;   // eight 16-bit numbers
// Caps on one note section's size and on the number of section headers scanned, so a corrupt
// header cannot force a huge allocation or an endless walk.
constexpr std::uint64_t kMaxNoteSectionSize = 1 << 20;
constexpr std::uint64_t kMaxSections = 1 << 20;

// Random access to the bytes of an ELF image; a read outside the image fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Read(std::uint64_t offset, void* out, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> image) : m_image(image) {}
  bool Read(std::uint64_t offset, void* out, std::size_t length) const override {
    // Written as length > size - offset, so the check cannot overflow.
    if (offset > m_image.size() || length > m_image.size() - offset) return false;
    if (length > 0) std::memcpy(out, m_image.data() + offset, length);
    return true;
  }

 private:
  std::span<const std::uint8_t> m_image;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : m_fd(fd) {}
  bool Read(std::uint64_t offset, void* out, std::size_t length) const override {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (length > 0) {
      // pread takes a signed off_t, so larger offsets fail instead of turning negative.
      if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
      const ssize_t got = pread(m_fd, bytes, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // error, or the file ends first
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int m_fd;
};

// Reads unsigned integers in the image's byte order.
class Fields {
 public:
  explicit Fields(bool bigEndian) : m_bigEndian(bigEndian) {}
  std::uint64_t Get(const std::uint8_t* at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Example: bytes 34 12 with width 2 give 0x1234 little-endian and 0x3412 big-endian.
      const std::size_t index = m_bigEndian ? i : width - 1 - i;
      value = (value << 8) | at[index];
    }
    return value;
  }

 private:
  bool m_bigEndian;
};

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  // Example: AlignUp(6, 4) is (6 + 3) / 4 * 4 = 8. Callers pass only 4 or 8.
  return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one SHT_NOTE section's contents.
std::optional<VersionNote> FindInNotes(const std::vector<std::uint8_t>& notes, std::uint64_t alignment,
                                       const Fields& fields) {
  std::uint64_t pos = 0;
  // Each note starts with three 4-byte words: name size, descriptor size and type.
  while (pos + 12 <= notes.size()) {
    const std::uint64_t nameSize = fields.Get(&notes[pos], 4);
    const std::uint64_t descSize = fields.Get(&notes[pos + 4], 4);
    const std::uint64_t type = fields.Get(&notes[pos + 8], 4);
    const std::uint64_t namePos = pos + 12;
    // Example: the 6-byte owner name is padded to 8 with 4-byte alignment, so the descriptor
    // begins 20 bytes into the note.
    const std::uint64_t descPos = namePos + AlignUp(nameSize, alignment);
    // Checked without adding to descSize, so a huge size in a corrupt note ends the walk instead
    // of wrapping.
    if (descPos > notes.size() || descSize > notes.size() - descPos) return std::nullopt;
    if (nameSize == sizeof kVersionNoteOwner &&
        std::memcmp(&notes[namePos], kVersionNoteOwner, sizeof kVersionNoteOwner) == 0 &&
        type == kVersionNoteType && descSize == kVersionNoteSize) {
      VersionNote note;
      for (std::size_t i = 0; i < 4; ++i) {
        // Descriptor bytes 0..7 hold fileVersion and bytes 8..15 hold productVersion, two bytes
        // per number.
        note.fileVersion[i] = static_cast<std::uint16_t>(fields.Get(&notes[descPos + 2 * i], 2));
        note.productVersion[i] = static_cast<std::uint16_t>(fields.Get(&notes[descPos + 8 + 2 * i], 2));
      }
      return note;
    }
    // descPos is at least pos + 12, so pos always grows and the loop ends.
    pos = descPos + AlignUp(descSize, alignment);
  }
  return std::nullopt;
}

std::optional<VersionNote> FindVersionNote(const ByteSource& source) {
  std::uint8_t header[64];
  // Only the 16 identification bytes are read first, because the header length depends on the
  // class found there.
  if (!source.Read(0, header, 16) || std::memcmp(header, "\x7F" "ELF", 4) != 0) return std::nullopt;
  const std::uint8_t elfClass = header[4];
  const std::uint8_t byteOrder = header[5];
  if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2)) return std::nullopt;
  const bool is64 = elfClass == 2;
  const Fields fields(byteOrder == 2);
  if (!source.Read(0, header, is64 ? 64 : 52)) return std::nullopt;

  // Section table offset, entry size and count sit at different places in 32- and 64-bit headers.
  const std::uint64_t tableOffset = is64 ? fields.Get(header + 0x28, 8) : fields.Get(header + 0x20, 4);
  const std::uint64_t entrySize = fields.Get(header + (is64 ? 0x3A : 0x2E), 2);
  std::uint64_t count = fields.Get(header + (is64 ? 0x3C : 0x30), 2);
  const std::size_t minEntrySize = is64 ? 64 : 40;
  // Entries larger than the known layout are accepted. Only their first minEntrySize bytes are
  // read, while the stride stays entrySize.
  if (tableOffset == 0 || entrySize < minEntrySize) return std::nullopt;

  std::uint8_t entry[64];
  // Section header fields: type, offset, size, alignment.
  const auto type = [&] { return fields.Get(entry + 4, 4); };
  const auto offset = [&] { return is64 ? fields.Get(entry + 24, 8) : fields.Get(entry + 16, 4); };
  const auto size = [&] { return is64 ? fields.Get(entry + 32, 8) : fields.Get(entry + 20, 4); };
  const auto alignment = [&] { return is64 ? fields.Get(entry + 48, 8) : fields.Get(entry + 32, 4); };

  if (count == 0) {  // extended numbering: the count is the size field of section 0
    if (!source.Read(tableOffset, entry, minEntrySize)) return std::nullopt;
    count = size();
  }
  // kMaxSections bounds the walk even when extended numbering gives a huge count.
  for (std::uint64_t i = 0; i < count && i < kMaxSections; ++i) {
    const std::uint64_t at = tableOffset + i * entrySize;  // i * entrySize < 2^36; a wrap shows as at < tableOffset
    if (at < tableOffset || !source.Read(at, entry, minEntrySize)) return std::nullopt;
    if (type() != kSectionTypeNote || size() > kMaxNoteSectionSize) continue;
    std::vector<std::uint8_t> notes(size());
    // A note section that cannot be read is skipped, not fatal.
    if (!source.Read(offset(), notes.data(), notes.size())) continue;
    // Alignment 8 is honoured; any other value is read as 4.
    if (auto note = FindInNotes(notes, alignment() == 8 ? 8 : 4, fields)) return note;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VersionNote> ReadVersionNote(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<VersionNote> note;
  struct stat info {};
  // Only regular files are parsed; O_NONBLOCK keeps a fifo from blocking open before this check.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) note = FindVersionNote(FileSource(fd));
  close(fd);
  return note;
}

std::optional<VersionNote> ParseVersionNote(std::span<const std::uint8_t> image) {
  // The MemorySource only views the image, which must stay valid for this call.
  return FindVersionNote(MemorySource(image));
}
