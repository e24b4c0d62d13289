// The version note: stamped by the build, read from a running program, removed and rewritten
// with objcopy, and read safely from damaged and hand-made ELF images.
#include "platform/os/version_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/os/probe.h"

namespace {

using vemlo::test::ChildProcess;
using vemlo::test::TempFolder;

using Numbers = std::array<std::uint16_t, 4>;

// The numbers the build stamps into os_probe. The damage tests find the note in the probe image by
// exactly these bytes.
const Numbers kStampedFile{1, 2, 3, 4};
const Numbers kStampedProduct{5, 6, 7, 8};

// Returns an empty string if the read fails; the expectation is non-fatal, so the caller goes on.
std::string ReadFile(const std::string& path) {
  std::string contents;
  EXPECT_TRUE(vemlo::test::ReadWholeFile(path, contents)) << path;
  return contents;
}

// Note bytes as the build stamps them on this machine (little-endian, 4-byte aligned).
std::string NoteBytes(const Numbers& file, const Numbers& product) {
  // Layout: name size 6 ("Vemlo" and its zero), description size 16 (eight 16-bit numbers), type
  // 1, the name padded to 8 bytes, then the file and product numbers. That is 12 + 8 + 16 = 36
  // bytes.
  std::string bytes;
  // Copies the raw bytes of the value, so the words come out in host byte order.
  const auto put32 = [&](std::uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
  put32(6);
  put32(16);
  put32(1);
  bytes.append("Vemlo\0\0\0", 8);
  for (const Numbers* numbers : {&file, &product}) {
    for (const std::uint16_t n : *numbers) bytes.append(reinterpret_cast<const char*>(&n), 2);
  }
  return bytes;
}

// The objcopy program comes from VEMLO_OBJCOPY. Its output goes to the log, which is shown only
// when the exit code is not 0. An ASSERT here returns only from this helper, so the calling test
// goes on after it.
void RunObjcopy(const std::vector<std::string>& arguments, const std::string& log) {
  std::vector<std::string> argv{VEMLO_OBJCOPY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess objcopy(argv, {}, log);
  ASSERT_TRUE(objcopy.Started());
  ASSERT_EQ(objcopy.Wait(), std::optional<int>(0)) << ReadFile(log);
}

class VersionNoteTest : public testing::Test {
 protected:
  // Each test works on its own copy of the probe, so objcopy and byte patches never touch the
  // program the build made.
  void SetUp() override { m_folder.CopyIn(VEMLO_OS_PROBE, "os_probe"); }
  std::string Probe() const { return m_folder / "os_probe"; }
  std::map<std::string, std::string> Run(const std::string& program) const {
    return vemlo::test::RunProbe(program, m_folder / "probe.out");
  }

  TempFolder m_folder;
};

TEST_F(VersionNoteTest, ProgramReportsItsProductVersionNotItsFileVersion) {
  EXPECT_EQ(Run(Probe()).at("product_version"), "5.6.7.8");
}

TEST_F(VersionNoteTest, ReaderSeesBothVersions) {
  const std::optional<VersionNote> note = ReadVersionNote(Probe());
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->fileVersion, kStampedFile);
  EXPECT_EQ(note->productVersion, kStampedProduct);
}

TEST_F(VersionNoteTest, RemovedNoteGivesEmptyText) {
  const std::string stripped = m_folder / "stripped";
  RunObjcopy({"--remove-section", ".note.vemlo.version", Probe(), stripped}, m_folder / "objcopy.log");
  // Makes the written copy executable so that Run can start it.
  chmod(stripped.c_str(), 0755);
  EXPECT_EQ(ReadVersionNote(stripped), std::nullopt);
  // Without the note the program still runs and prints empty text as its product version.
  EXPECT_EQ(Run(stripped).at("product_version"), "");
}

TEST_F(VersionNoteTest, RewrittenNoteIsReported) {
  const Numbers file{9, 8, 7, 6};
  // 65535 checks that the top of the 16-bit range prints as an unsigned number.
  const Numbers product{65535, 0, 10, 20};
  m_folder.Write("note.bin", NoteBytes(file, product));
  const std::string updated = m_folder / "updated";
  // The replacement contents are 36 bytes, the same length as the stamped note.
  RunObjcopy({"--update-section", ".note.vemlo.version=" + (m_folder / "note.bin"), Probe(), updated},
             m_folder / "objcopy.log");
  chmod(updated.c_str(), 0755);
  const std::optional<VersionNote> note = ReadVersionNote(updated);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->fileVersion, file);
  EXPECT_EQ(note->productVersion, product);
  EXPECT_EQ(Run(updated).at("product_version"), "65535.0.10.20");
}

TEST_F(VersionNoteTest, FilesWithoutANote) {
  m_folder.Write("text", "not an ELF file at all");
  m_folder.MakeFolder("folder");
  ASSERT_EQ(mkfifo((m_folder / "fifo").c_str(), 0600), 0);
  // Plain text, a folder, a FIFO with no writer and a missing path all give nullopt; the FIFO open
  // must not block.
  EXPECT_EQ(ReadVersionNote(m_folder / "text"), std::nullopt);
  EXPECT_EQ(ReadVersionNote(m_folder / "folder"), std::nullopt);
  EXPECT_EQ(ReadVersionNote(m_folder / "fifo"), std::nullopt);
  EXPECT_EQ(ReadVersionNote(m_folder / "missing"), std::nullopt);
  EXPECT_EQ(ReadVersionNote("/proc/self/exe"), std::nullopt);  // this test program is not stamped
}

TEST_F(VersionNoteTest, TruncatedCopiesNeverGiveAWrongVersion) {
  const std::string image = ReadFile(Probe());
  // Chosen lengths sit around the header sizes (52 for a 32-bit header, 64 for a 64-bit one), at
  // tiny sizes and near the end. Lengths grow by half from 128: 128, 192, 288 and so on.
  std::vector<std::size_t> lengths{0, 1, 4, 15, 16, 52, 63, 64, 65, image.size() - 64, image.size() - 1};
  for (std::size_t length = 128; length < image.size(); length = length * 3 / 2) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    m_folder.Write("cut", image.substr(0, length));
    const std::optional<VersionNote> note = ReadVersionNote(m_folder / "cut");
    // A cut copy may still hold the whole note, so a result is allowed only if it is the stamped
    // one.
    if (note) {
      EXPECT_EQ(note->productVersion, kStampedProduct) << length;
    }
  }
  // With only the 64-byte header, the section table lies beyond the end, so no note may come back.
  m_folder.Write("cut", image.substr(0, 64));
  EXPECT_EQ(ReadVersionNote(m_folder / "cut"), std::nullopt);
}

// One overwrite of the probe image that must make the note unreadable.
struct Patch {
  const char* name;
  bool inNote;           // offset counts from the note's start, else from the file's start
  std::size_t offset;
  std::string bytes;
};

// Note offsets are 0 for name size, 4 for description size, 8 for type and 12 for the name. Size 5
// drops the name's zero byte, and 15 or 20 miss the 16 description bytes. File offsets are ELF64
// header fields: 1 magic, 4 class, 5 byte order, 0x28 section table offset, 0x3A entry size and
// 0x3C entry count. A count of 0 sends the reader to entry 0's size field.
const Patch kPatches[] = {
    {"huge name size", true, 0, std::string("\xF0\xFF\xFF\xFF", 4)},
    {"huge description size", true, 4, std::string("\xF0\xFF\xFF\xFF", 4)},
    {"short description", true, 4, std::string("\x0F\0\0\0", 4)},
    {"long description", true, 4, std::string("\x14\0\0\0", 4)},
    {"other type", true, 8, std::string("\x02\0\0\0", 4)},
    {"other owner", true, 12, "Vemlp"},
    {"name without terminator", true, 0, std::string("\x05\0\0\0", 4)},
    {"bad magic", false, 1, "X"},
    {"bad class", false, 4, "\x03"},
    {"bad byte order", false, 5, "\x03"},
    {"section table far away", false, 0x28, std::string("\0\0\0\0\0\0\0\xF0", 8)},
    {"section table wraps", false, 0x28, std::string("\xC0\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
    {"no section table", false, 0x28, std::string(8, '\0')},
    {"section entries too small", false, 0x3A, std::string("\x20\0", 2)},
    {"zero count, section 0 empty", false, 0x3C, std::string("\0\0", 2)},
};

class DamagedNoteTest : public VersionNoteTest, public testing::WithParamInterface<Patch> {};

TEST_P(DamagedNoteTest, IsAbsent) {
  std::string image = ReadFile(Probe());
  // Finds the stamped note by its exact 36 bytes, so note offsets count from its name size field.
  const std::size_t note = image.find(NoteBytes(kStampedFile, kStampedProduct));
  ASSERT_NE(note, std::string::npos);
  const Patch& patch = GetParam();
  image.replace((patch.inNote ? note : 0) + patch.offset, patch.bytes.size(), patch.bytes);
  m_folder.Write("damaged", image);
  EXPECT_EQ(ReadVersionNote(m_folder / "damaged"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedNoteTest, testing::ValuesIn(kPatches), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// A hand-made ELF image: header, the given note sections, a section table (null entry first).
class ImageBuilder {
 public:
  ImageBuilder(bool is64, bool bigEndian) : m_is64(is64), m_bigEndian(bigEndian) {}

  // Adds a SHT_NOTE (type 7) or other section at the end of the data.
  void AddSection(std::uint32_t type, const std::vector<std::uint8_t>& contents, std::uint64_t alignment = 4) {
    m_sections.push_back({type, contents, alignment});
  }

  // Builds one note record: three 4-byte words in the builder's byte order, the owner and its
  // zero, padding, then the numbers at 2 bytes each and padding again. For "Vemlo\0" with 8
  // numbers at alignment 4, that is 12 + 6 + 2 + 16 = 36 bytes.
  std::vector<std::uint8_t> Note(const std::string& ownerWithZero, std::uint32_t type,
                                 const std::vector<std::uint16_t>& numbers, std::size_t alignment = 4) const {
    std::vector<std::uint8_t> out;
    Put(out, ownerWithZero.size(), 4);
    Put(out, numbers.size() * 2, 4);
    Put(out, type, 4);
    out.insert(out.end(), ownerWithZero.begin(), ownerWithZero.end());
    while (out.size() % alignment != 0) out.push_back(0);
    for (const std::uint16_t n : numbers) Put(out, n, 2);
    while (out.size() % alignment != 0) out.push_back(0);
    return out;
  }

  // Puts the header space first and each section's contents at an 8-byte boundary, then the table
  // after a final pad. The ident and header fields are written last because only then is the table
  // offset known. With extendedCount the header count is 0, and the real count goes into entry 0's
  // size field.
  std::vector<std::uint8_t> Build(bool extendedCount = false) const {
    const std::size_t headerSize = m_is64 ? 64 : 52;
    const std::size_t entrySize = m_is64 ? 64 : 40;
    std::vector<std::uint8_t> data(headerSize, 0);
    std::vector<std::uint64_t> offsets;
    for (const Section& section : m_sections) {
      while (data.size() % 8 != 0) data.push_back(0);
      offsets.push_back(data.size());
      data.insert(data.end(), section.contents.begin(), section.contents.end());
    }
    while (data.size() % 8 != 0) data.push_back(0);
    const std::uint64_t tableOffset = data.size();
    // Adds 1 for the null entry 0.
    const std::uint64_t count = m_sections.size() + 1;
    // Section 0: all zero, or holding the count in its size field.
    std::vector<std::uint8_t> entry(entrySize, 0);
    // Offset 32 (64-bit) or 20 (32-bit) is the entry's size field.
    if (extendedCount) Set(entry, m_is64 ? 32 : 20, count, m_is64 ? 8 : 4);
    data.insert(data.end(), entry.begin(), entry.end());
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
      std::fill(entry.begin(), entry.end(), 0);
      // Entry fields are the type at 4, then the offset at 24/16, the size at 32/20 and the
      // alignment at 48/32 (64-bit/32-bit).
      Set(entry, 4, m_sections[i].type, 4);
      Set(entry, m_is64 ? 24 : 16, offsets[i], m_is64 ? 8 : 4);
      Set(entry, m_is64 ? 32 : 20, m_sections[i].contents.size(), m_is64 ? 8 : 4);
      Set(entry, m_is64 ? 48 : 32, m_sections[i].alignment, m_is64 ? 8 : 4);
      data.insert(data.end(), entry.begin(), entry.end());
    }
    // Ident bytes: the magic, then class 1 for 32-bit or 2 for 64-bit, data 1 for little-endian or
    // 2 for big-endian, and version 1.
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', std::uint8_t(m_is64 ? 2 : 1), std::uint8_t(m_bigEndian ? 2 : 1), 1};
    std::memcpy(data.data(), ident, sizeof ident);
    // The header holds the table offset at 0x28/0x20, the entry size at 0x3A/0x2E and the entry
    // count at 0x3C/0x30.
    Set(data, m_is64 ? 0x28 : 0x20, tableOffset, m_is64 ? 8 : 4);
    Set(data, m_is64 ? 0x3A : 0x2E, entrySize, 2);
    Set(data, m_is64 ? 0x3C : 0x30, extendedCount ? 0 : count, 2);
    return data;
  }

 private:
  struct Section {
    std::uint32_t type;
    std::vector<std::uint8_t> contents;
    std::uint64_t alignment;
  };

  // Grows the buffer by width bytes and writes the value into them.
  void Put(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t width) const {
    out.resize(out.size() + width);
    Set(out, out.size() - width, value, width);
  }
  void Set(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t width) const {
    for (std::size_t i = 0; i < width; ++i) {
      // Byte i of the value, least significant first, goes to index i for little-endian or
      // width-1-i for big-endian. For example, 0x0102 with width 2 gives 02 01 or 01 02.
      out[at + (m_bigEndian ? width - 1 - i : i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  bool m_is64;
  bool m_bigEndian;
  std::vector<Section> m_sections;
};

// SHT_NOTE.
constexpr std::uint32_t kNote = 7;
// The first four numbers are the file version, the last four the product version.
const std::vector<std::uint16_t> kNumbers{1, 2, 3, 4, 5, 6, 7, 8};

TEST(VersionNoteImageTest, EveryClassAndByteOrder) {
  for (const bool is64 : {false, true}) {
    for (const bool big : {false, true}) {
      ImageBuilder builder(is64, big);
      builder.AddSection(kNote, builder.Note(std::string("Vemlo\0", 6), 1, kNumbers));
      const std::optional<VersionNote> note = ParseVersionNote(builder.Build());
      ASSERT_TRUE(note.has_value()) << is64 << big;
      EXPECT_EQ(note->fileVersion, (Numbers{1, 2, 3, 4}));
      EXPECT_EQ(note->productVersion, (Numbers{5, 6, 7, 8}));
    }
  }
}

// Before reaching ours, the reader has to pass a non-note section, an 8-aligned note section whose
// owner is "GNU", and a note owned by "Other" that sits earlier in the same section.
TEST(VersionNoteImageTest, FindsTheNoteAmongOthers) {
  ImageBuilder builder(true, false);
  builder.AddSection(1, {1, 2, 3, 4});  // not a note
  builder.AddSection(kNote, builder.Note(std::string("GNU\0", 4), 1, {7, 7}, 8), 8);
  std::vector<std::uint8_t> notes = builder.Note(std::string("Other\0", 6), 1, kNumbers);
  const std::vector<std::uint8_t> ours = builder.Note(std::string("Vemlo\0", 6), 1, {9, 9, 9, 9, 1, 0, 0, 1});
  notes.insert(notes.end(), ours.begin(), ours.end());
  builder.AddSection(kNote, notes);
  const std::optional<VersionNote> note = ParseVersionNote(builder.Build());
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->productVersion, (Numbers{1, 0, 0, 1}));
}

TEST(VersionNoteImageTest, ExtendedSectionCount) {
  ImageBuilder builder(true, false);
  builder.AddSection(kNote, builder.Note(std::string("Vemlo\0", 6), 1, kNumbers));
  // The header count is 0, so the section count can only be found through entry 0.
  EXPECT_TRUE(ParseVersionNote(builder.Build(true)).has_value());
}

TEST(VersionNoteImageTest, DamagedImagesAreAbsent) {
  ImageBuilder builder(true, false);
  builder.AddSection(kNote, builder.Note(std::string("Vemlo\0", 6), 1, kNumbers));
  const std::vector<std::uint8_t> good = builder.Build();
  ASSERT_TRUE(ParseVersionNote(good).has_value());
  // In a 64-bit image the table ends the data, so its last 64 bytes are the note's entry.
  const std::size_t entry = good.size() - 64;  // the note's section entry, last in the table
  struct Damage {
    std::size_t at;
    std::uint64_t value;
    std::size_t width;
  };
  // Each damage writes one entry field in little-endian order, matching the builder: offset at 24,
  // size at 32, type at 4.
  for (const Damage& damage : {Damage{entry + 24, 0xFFFFFFFFFFFFFF00, 8},   // contents beyond the end
                               Damage{entry + 24, good.size() - 8, 8},        // contents cut by the end
                               Damage{entry + 32, 0xFFFFFFFFFFFFFFFF, 8},     // huge size
                               Damage{entry + 32, 11, 8},                     // note header cut short
                               Damage{entry + 4, 8, 4}}) {                    // SHT_NOBITS, not a note
    std::vector<std::uint8_t> image = good;
    for (std::size_t i = 0; i < damage.width; ++i) image[damage.at + i] = std::uint8_t(damage.value >> (8 * i));
    EXPECT_FALSE(ParseVersionNote(image).has_value()) << damage.at << " " << damage.value;
  }
  // The table sits at the end, so every shorter prefix loses at least part of it and must give no
  // note.
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(ParseVersionNote({good.data(), length}).has_value()) << length;
  }
}

}  // namespace
