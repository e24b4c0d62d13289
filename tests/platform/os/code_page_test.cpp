// The code-page conversions: UTF-8 with replacement or refusal, and the locale's character set.
#include "platform/os/code_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <string>

#include "tests/support/text_dump.h"

namespace {

using vemlo::test::Hex;

struct ReplaceCase {
  const char* name;
  std::string utf8;
  std::u16string replaced;
};

// Each maximal ill-formed subpart becomes one U+FFFD (the Unicode standard's recommended practice).
const ReplaceCase kReplaceCases[] = {
    {"well-formed", "a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9\U0001F600"},
    {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut off", "a\xF0\x9F\x98", u"a\uFFFD"},
    {"bad third byte", "\xE2\x82" "A", u"\uFFFD" u"A"},
    {"F5 and above", "\xF5\xFF", u"\uFFFD\uFFFD"},
    {"zero bytes kept", std::string("\0\0", 2), std::u16string(2, u'\0')},
};

class Utf8CodePageTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Utf8CodePageTest, ReplacesOrRefuses) {
  const ReplaceCase& c = GetParam();
  // The output starts as "old" to show that a conversion replaces it rather than appending to it.
  std::u16string wide = u"old";
  EXPECT_TRUE(MultiByteToWide(CodePage::Utf8, c.utf8, wide));
  EXPECT_EQ(Hex(wide), Hex(c.replaced));
  // An input counts as well-formed when its expected text has no U+FFFD. No case puts a literal
  // U+FFFD in its input.
  const bool wellFormed = c.replaced.find(u'\uFFFD') == std::u16string::npos;
  // With InvalidInput::Fail, ill-formed input must give false and leave the output empty.
  EXPECT_EQ(MultiByteToWide(CodePage::Utf8, c.utf8, wide, InvalidInput::Fail), wellFormed);
  EXPECT_EQ(Hex(wide), wellFormed ? Hex(c.replaced) : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8CodePageTest, testing::ValuesIn(kReplaceCases), [](const auto& info) {
  std::string name = info.param.name;
  // Non-alphanumeric characters become '_', so "F5 and above" names the test "F5_and_above".
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST(CodePageTest, UnpairedSurrogatesEncodeAsReplacement) {
  // A lone low surrogate and a lone high surrogate at the end each become EF BF BD. A proper pair
  // encodes as one four-byte sequence.
  EXPECT_EQ(Hex(WideToMultiByte(CodePage::Utf8, u"a\xDC00" u"b\xD800")), Hex("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
  EXPECT_EQ(Hex(WideToMultiByte(CodePage::Utf8, u"\U0001F600")), Hex("\xF0\x9F\x98\x80"));
}

class AnsiCodePageTest : public testing::Test {
 protected:
  // Each test switches the locale, so TearDown puts back "C" to keep later tests from running
  // under a UTF-8 locale.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(AnsiCodePageTest, CLocaleIsAscii) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(AnsiCodePageName(), "ANSI_X3.4-1968");
  EXPECT_EQ(WideToMultiByte(CodePage::Ansi, u"a\u00E9\U0001F600\xDC00z"), "a???z");
  std::u16string wide;
  // 0x80 is not ASCII, so it becomes '?' when replacing. With Fail the call returns false and
  // leaves the output empty.
  EXPECT_TRUE(MultiByteToWide(CodePage::Ansi, "a\x80z", wide));
  EXPECT_EQ(wide, u"a?z");
  EXPECT_FALSE(MultiByteToWide(CodePage::Ansi, "a\x80z", wide, InvalidInput::Fail));
  EXPECT_EQ(wide, u"");
  EXPECT_TRUE(MultiByteToWide(CodePage::Ansi, "plain", wide, InvalidInput::Fail));
  EXPECT_EQ(wide, u"plain");
}

TEST_F(AnsiCodePageTest, Utf8Locale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(AnsiCodePageName(), "UTF-8");
  EXPECT_EQ(Hex(WideToMultiByte(CodePage::Ansi, u"a\u00E9\U0001F600\xDC00z")),
            Hex("a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDz"));
  std::u16string wide;
  EXPECT_TRUE(MultiByteToWide(CodePage::Ansi, "\xE4\xB8\xAD\xFF", wide));
  // The three bytes of U+4E2D decode to one character, and the stray 0xFF becomes '?'.
  EXPECT_EQ(Hex(wide), Hex(u"\u4E2D?"));
  EXPECT_FALSE(MultiByteToWide(CodePage::Ansi, "\xE4\xB8\xAD\xFF", wide, InvalidInput::Fail));
}

TEST_F(AnsiCodePageTest, LongTextsCrossTheConversionChunks) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::u16string wide;
  // 3000 repetitions of five code points (six UTF-16 units each) make a text long enough to cross
  // the conversion's chunks.
  for (int i = 0; i < 3000; ++i) wide += u"\u4E2D\u00E9a?\U0001F600";
  std::string utf8 = WideToMultiByte(CodePage::Utf8, wide);
  EXPECT_EQ(WideToMultiByte(CodePage::Ansi, wide), utf8);
  std::u16string back;
  EXPECT_TRUE(MultiByteToWide(CodePage::Ansi, utf8, back));
  EXPECT_EQ(back, wide);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // In the C locale each code point becomes one byte ('a' and the literal '?' stay, the others
  // turn into '?'), so 3000 * 5 bytes.
  EXPECT_EQ(WideToMultiByte(CodePage::Ansi, wide).size(), 3000u * 5);
}

}  // namespace
