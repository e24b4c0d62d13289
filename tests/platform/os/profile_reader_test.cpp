// The profile reader on real files: format, encodings, the caller's buffer and unreadable files.
#include "platform/os/profile_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/text_dump.h"

namespace {

using vemlo::test::Hex;

using vemlo::test::TempFolder;

// Builds a UTF-16 file image: a byte order mark, then each code unit split into its high and low
// byte in the chosen order. For example u"A" (0x0041) becomes FF FE 41 00 little-endian, or FE FF
// 00 41 big-endian. A character outside the BMP goes in as its two surrogate units, because the
// loop works on char16_t units.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// One table row holds the file bytes and the expected result, plus the section, key, default and
// buffer size, which most rows leave at these values.
struct ProfileCase {
  const char* name;
  std::string file;
  std::u16string expected;
  std::u16string section = u"System";
  std::u16string key = u"loginurl";
  std::u16string defaultValue = u"DEFAULT";
  // Counts UTF-16 units including the terminator, as the cases show: 260 returns at most 259
  // units, 10 returns 9, and 1 or 0 return nothing.
  std::size_t bufferSize = 260;
};

// Longer than the 259 units a 260-unit buffer can hold, so the cut is visible.
const std::string k300 = std::string(300, 'x');

// For "pair not split by the cut", U+1F600 is a surrogate pair and a buffer of 4 leaves room for 3
// units: "ab" plus the high surrogate. The lone half is dropped and "ab" comes back, while a
// buffer of 5 keeps the pair. The explicit length 24 keeps the zero byte and "cd" in the file.
// Dropping the BOM with substr(2) means the bytes are not read as UTF-16.
const ProfileCase kCases[] = {
    {"plain", "[System]\nloginurl=http://h/\n", u"http://h/"},
    {"no final line end", "[System]\nloginurl=http://h/", u"http://h/"},
    {"key missing", "[System]\nother=1\n", u"DEFAULT"},
    {"section missing", "[Other]\nloginurl=1\n", u"DEFAULT"},
    {"key before any section", "loginurl=1\n[System]\n", u"DEFAULT"},
    {"key in a later section only", "[System]\na=1\n[Other]\nloginurl=2\n", u"DEFAULT"},
    {"empty value is not the default", "[System]\nloginurl=\n", u""},
    {"blank value", "[System]\nloginurl=   \t\n", u""},
    {"blanks trimmed", " \t[System]\t \n\t loginurl \t =\t http://h/ a \t\n", u"http://h/ a"},
    {"blanks in section brackets", "[  System ]\nloginurl=1\n", u"1"},
    {"section without case", "[sYsTeM]\nloginurl=1\n", u"1"},
    {"key without case", "[System]\nLOGINURL=1\n", u"1"},
    {"double quotes", "[System]\nloginurl=\"a b\"\n", u"a b"},
    {"single quotes", "[System]\nloginurl='a b'\n", u"a b"},
    {"only one pair of quotes", "[System]\nloginurl=\"\"a\"\"\n", u"\"a\""},
    {"blanks inside quotes kept", "[System]\nloginurl=\"  a  \"\n", u"  a  "},
    {"mismatched quotes kept", "[System]\nloginurl=\"a'\n", u"\"a'"},
    {"one quote kept", "[System]\nloginurl=\"\n", u"\""},
    {"empty quotes", "[System]\nloginurl=\"\"\n", u""},
    {"inner quote kept", "[System]\nloginurl=a\"b\n", u"a\"b"},
    {"comment line", "[System]\n;loginurl=1\nloginurl=2\n", u"2"},
    {"indented comment line", "[System]\n   ;loginurl=1\nloginurl=2\n", u"2"},
    {"semicolon inside a value kept", "[System]\nloginurl=a;b\n", u"a;b"},
    {"first key wins", "[System]\nloginurl=1\nloginurl=2\n", u"1"},
    {"repeated section searched too", "[System]\na=1\n[Other]\nloginurl=x\n[System]\nloginurl=2\n", u"2"},
    {"equals sign in value", "[System]\nloginurl=a=b\n", u"a=b"},
    {"line without equals ignored", "[System]\nloginurl\nloginurl=2\n", u"2"},
    {"unclosed section line ignored", "[System]\n[Other\nloginurl=2\n", u"2"},
    {"last bracket closes section", "[a]b]\nloginurl=1\n", u"1", u"a]b"},
    {"CRLF", "[System]\r\nloginurl=1\r\n", u"1"},
    {"CR alone", "[System]\rloginurl=1\r", u"1"},
    {"value cut to 259", "[System]\nloginurl=" + k300 + "\n", std::u16string(259, u'x')},
    {"quotes removed before the cut", "[System]\nloginurl=\"" + k300 + "\"\n", std::u16string(259, u'x')},
    {"buffer of 10", "[System]\nloginurl=0123456789abc\n", u"012345678", u"System", u"loginurl", u"", 10},
    {"buffer of 1", "[System]\nloginurl=abc\n", u"", u"System", u"loginurl", u"", 1},
    {"buffer of 0", "[System]\nloginurl=abc\n", u"", u"System", u"loginurl", u"", 0},
    {"default cut too", "", u"DEF", u"System", u"loginurl", u"DEFAULT", 4},
    {"default loses trailing blanks", "", u" d", u"System", u"loginurl", u" d \t ", 260},
    {"pair not split by the cut", "[System]\nk=ab\xF0\x9F\x98\x80\n", u"ab", u"System", u"k", u"", 4},
    {"pair kept whole", "[System]\nk=ab\xF0\x9F\x98\x80\n", u"ab\U0001F600", u"System", u"k", u"", 5},
    {"value ends at a zero byte", std::string("[System]\nloginurl=ab\0cd\n", 24), u"ab"},
    {"UTF-8 without BOM", "[System]\nloginurl=caf\xC3\xA9\n", u"caf\u00E9"},
    {"UTF-8 with BOM", "\xEF\xBB\xBF[System]\nloginurl=caf\xC3\xA9\n", u"caf\u00E9"},
    {"ill-formed UTF-8 as U+FFFD", "[System]\nloginurl=a\xC0z\n", u"a\uFFFDz"},
    {"UTF-16LE with BOM", Utf16(u"[System]\r\nloginurl=\u4E2D\U0001F600\r\n", false), u"\u4E2D\U0001F600"},
    {"UTF-16BE with BOM", Utf16(u"[System]\r\nloginurl=\u4E2D\r\n", true), u"\u4E2D"},
    {"UTF-16LE odd last byte", Utf16(u"[System]\nloginurl=ab", false) + "c", u"ab"},
    {"UTF-16 without BOM is not UTF-16", Utf16(u"[System]\nloginurl=1\n", false).substr(2), u"DEFAULT"},
    {"non-ASCII section and key", "[\xC3\x9C" "ber]\n\xE4\xB8\xAD=1\n", u"1", u"\u00DCber", u"\u4E2D"},
};

// Each case writes its own file into a fresh temporary folder.
class ProfileReaderTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileReaderTest, Reads) {
  const ProfileCase& c = GetParam();
  TempFolder folder;
  folder.Write("pelo.ini", c.file);
  const std::string path = folder / "pelo.ini";
  // Widening each byte to one char16_t is only right while the temporary path is ASCII.
  const std::u16string value = GetPrivateProfileStringW(
      c.section, c.key, c.defaultValue, c.bufferSize, std::u16string(path.begin(), path.end()));
  // Compared as hex so that a failure shows the exact code units, surrogates and zeros included.
  EXPECT_EQ(Hex(value), Hex(c.expected));
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// "buffer of 10" becomes "buffer_of_10".
INSTANTIATE_TEST_SUITE_P(Cases, ProfileReaderTest, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// Byte-to-unit widening, valid only for ASCII paths.
std::u16string Wide(const std::string& asciiPath) { return std::u16string(asciiPath.begin(), asciiPath.end()); }

// Uses a fixed section, key, default and 260-unit buffer, so "DEFAULT" shows that the file gave
// nothing.
std::u16string Read(const std::u16string& path) {
  return GetPrivateProfileStringW(u"System", u"loginurl", u"DEFAULT", 260, path);
}

TEST(ProfileReaderFileTest, UnreadableFilesGiveTheDefault) {
  TempFolder folder;
  folder.MakeFolder("folder.ini");
  ASSERT_EQ(mkfifo((folder / "fifo.ini").c_str(), 0600), 0);  // opening must not wait for a writer
  // Mode 0 leaves the file with no permission bits, so only root can open it.
  folder.Write("locked.ini", "[System]\nloginurl=1\n", 0);
  EXPECT_EQ(Read(Wide(folder / "missing.ini")), u"DEFAULT");
  EXPECT_EQ(Read(Wide(folder / "folder.ini")), u"DEFAULT");
  EXPECT_EQ(Read(Wide(folder / "fifo.ini")), u"DEFAULT");
  EXPECT_EQ(Read(u""), u"DEFAULT");
  // A path with a zero unit inside it must give the default.
  EXPECT_EQ(Read(Wide(folder / "missing.ini") + std::u16string(1, u'\0') + u"x"), u"DEFAULT");
  if (geteuid() != 0) {  // root reads it anyway
    EXPECT_EQ(Read(Wide(folder / "locked.ini")), u"DEFAULT");
  }
}

// The limit is 16 * 1024 * 1024 = 16,777,216 bytes. limit.ini is exactly that size and still read,
// while over.ini is one byte longer and gives the default. The trailing ';' turns the filler into
// one comment line, so it never changes the lookup.
TEST(ProfileReaderFileTest, FilesAbove16MiBAreNotRead) {
  TempFolder folder;
  const std::string head = "[System]\nloginurl=1\n;";
  const std::size_t limit = 16 * 1024 * 1024;
  folder.Write("limit.ini", head + std::string(limit - head.size(), 'x'));
  folder.Write("over.ini", head + std::string(limit - head.size() + 1, 'x'));
  EXPECT_EQ(Read(Wide(folder / "limit.ini")), u"1");
  EXPECT_EQ(Read(Wide(folder / "over.ini")), u"DEFAULT");
}

TEST(ProfileReaderFileTest, NonAsciiFileName) {
  TempFolder folder;
  // The name is created from UTF-8 bytes and looked up through a UTF-16 path, so the reader has to
  // turn the path back into the same bytes.
  folder.Write("caf\xC3\xA9 \xE4\xB8\xAD.ini", "[System]\nloginurl=1\n");
  EXPECT_EQ(Read(Wide(folder.Path() + "/") + u"caf\u00E9 \u4E2D.ini"), u"1");
}

TEST(ProfileReaderFileTest, SymbolicLinkIsFollowed) {
  TempFolder folder;
  folder.Write("real.ini", "[System]\nloginurl=1\n");
  std::filesystem::create_symlink(folder / "real.ini", folder / "link.ini");
  EXPECT_EQ(Read(Wide(folder / "link.ini")), u"1");
}

TEST(ProfileReaderFileTest, FindProfileValueTellsAbsentFromEmpty) {
  // Working on text directly, an empty value comes back as an empty string, while an absent key
  // comes back as nullopt.
  EXPECT_EQ(FindProfileValue("[s]\nk=\n", u"s", u"k"), std::optional<std::u16string>(u""));
  EXPECT_EQ(FindProfileValue("[s]\nx=\n", u"s", u"k"), std::nullopt);
}

}  // namespace
