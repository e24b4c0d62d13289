// The text conversions and trims, case by case.
#include "shared/text_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/text_dump.h"

namespace {

using vemlo::test::Hex;
using vemlo::test::TestName;

// Each row feeds Utf8ToWide with `utf8` and compares the result against `wide`; an expected
// refusal is written as an empty `wide`, so "empty" checks the same outcome by a different route.
struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string wide;  // empty: the input is refused
};

// The rows pin down strict decoding: overlong forms, encoded surrogates, code points above
// U+10FFFF, stray continuation bytes and cut-off sequences all empty the whole result. "no partial
// result" shows that a bad byte at the very end also drops the well-formed text before it. Zero
// bytes pass through as zero units.
const DecodeCase kDecodeCases[] = {
    {"empty", "", u""},
    {"ascii", "abc", u"abc"},
    {"two bytes", "\xC3\xA9", u"\u00E9"},
    {"cut off after lead", "\xC3", u""},
    {"overlong C0 80", "\xC0\x80", u""},
    {"overlong C1 BF", "\xC1\xBF", u""},
    {"smallest three bytes", "\xE0\xA0\x80", u"\u0800"},
    {"overlong three bytes", "\xE0\x9F\xBF", u""},
    {"encoded surrogate ED A0 80", "\xED\xA0\x80", u""},
    {"encoded low surrogate ED BF BF", "\xED\xBF\xBF", u""},
    {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
    {"first after surrogates", "\xEE\x80\x80", u"\uE000"},
    {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
    {"four bytes to a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"smallest four bytes", "\xF0\x90\x80\x80", u"\U00010000"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", u""},
    {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u""},
    {"lead F5", "\xF5\x80\x80\x80", u""},
    {"lead FF", "\xFF", u""},
    {"lone continuation", "\x80", u""},
    {"continuation in lead position", "a\x80z", u""},
    {"bad second byte", "\xE2\x28\xA1", u""},
    {"cut off three bytes", "\xE2\x82", u""},
    {"cut off four bytes", "\xF0\x9F\x98", u""},
    {"no partial result", "caf\xC3\xA9\xC0", u""},
    {"zero bytes included", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"mixed", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", u"a\u00E9\u4E2D\U0001F600z"},
};

class Utf8ToWideTest : public testing::TestWithParam<DecodeCase> {};

// Both sides go through Hex, so a failing row shows its code units rather than unprintable
// characters.
TEST_P(Utf8ToWideTest, Decodes) {
  EXPECT_EQ(Hex(Utf8ToWide(GetParam().utf8)), Hex(GetParam().wide));
}

// Each row becomes its own test, named from its `name` through TestName.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToWideTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return TestName(info.param.name); });

struct EncodeCase {
  const char* name;
  std::u16string wide;
  std::string utf8;
};

// The rows expect an unpaired low surrogate, or a high surrogate followed by anything other than
// its low half, to be written in its three-byte form. Only a high surrogate as the very last unit
// refuses the whole input.
const EncodeCase kEncodeCases[] = {
    {"empty", u"", ""},
    {"ascii", u"abc", "abc"},
    {"two bytes", u"\u00E9", "\xC3\xA9"},
    {"three bytes", u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
    {"pair to four bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone low surrogate", u"\xDC00", "\xED\xB0\x80"},
    {"high surrogate at the end", u"ab\xD83D", ""},
    {"only a high surrogate", u"\xD83D", ""},
    {"high surrogate then letter", u"\xD83D" u"A", "\xED\xA0\xBD\x41"},
    {"high surrogate then pair", u"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    {"low then high surrogate", u"\xDE00\xD83D" u"x", "\xED\xB8\x80\xED\xA0\xBD" "x"},
    {"zero units included", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

class WideToUtf8Test : public testing::TestWithParam<EncodeCase> {};

TEST_P(WideToUtf8Test, Encodes) { EXPECT_EQ(Hex(WideToUtf8(GetParam().wide)), Hex(GetParam().utf8)); }

INSTANTIATE_TEST_SUITE_P(Cases, WideToUtf8Test, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return TestName(info.param.name); });

// With prefix 4094, the four-byte sequence takes bytes 4094 to 4097, across the 4,096 mark. With
// 4095, the surrogate pair takes units 4095 and 4096. The 8189 to 8192 prefixes move the same
// sequence across the 8,192-byte mark.
TEST(TextEncodingTest, LongTextsDoNotDependOnChunks) {
  // Sequences placed across the 4,096-unit and 8,192-byte marks.
  for (std::size_t prefix : {4094u, 4095u, 4096u, 8189u, 8190u, 8191u, 8192u}) {
    const std::string utf8 = std::string(prefix, 'a') + "\xF0\x9F\x98\x80\xC3\xA9" + std::string(100, 'z');
    const std::u16string wide = std::u16string(prefix, u'a') + u"\U0001F600\u00E9" + std::u16string(100, u'z');
    EXPECT_EQ(Utf8ToWide(utf8), wide) << prefix;
    EXPECT_EQ(WideToUtf8(wide), utf8) << prefix;
    // A bad byte or unit after thousands of good ones must still empty the result, so no chunk
    // converted earlier may leak out.
    EXPECT_EQ(Utf8ToWide(utf8 + "\xC0"), u"") << prefix;
    EXPECT_EQ(WideToUtf8(wide + u"\xD800"), "") << prefix;
  }
}

TEST(TextEncodingTest, WellFormedRoundTrips) {
  std::u16string all;
  // Every code point below 0x3000 is covered, then every 97th, which keeps the text short yet
  // still reaches all four UTF-8 lengths. The loop ends once `point` steps past 0x10FFFF.
  for (char32_t point = 0; point <= 0x10FFFF; point += (point < 0x3000 ? 1 : 97)) {
    // Surrogate code points are skipped because on their own they would form ill-formed text,
    // which the encoder may refuse.
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    if (point < 0x10000) {
      all.push_back(static_cast<char16_t>(point));
    } else {
      // Splits a supplementary code point into its pair: 0x1F600 - 0x10000 = 0xF600, whose top ten
      // bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDC00 + 0x200 = 0xDE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    }
  }
  const std::string utf8 = WideToUtf8(all);
  // An empty result would mean WideToUtf8 refused the text. Stopping here keeps the round-trip
  // check from comparing against a refusal.
  ASSERT_FALSE(utf8.empty());
  EXPECT_EQ(Utf8ToWide(utf8), all);
}

// Runs all 65,536 two-byte inputs. Two ASCII bytes give two units, zero bytes included, and a lead
// byte C2 to DF followed by a continuation byte gives one unit. Everything else must be refused:
// overlong C0 and C1 leads, lone continuations, and leads of longer sequences cut off after one
// more byte.
TEST(TextEncodingTest, EveryTwoByteInputIsDecodedOrRefusedCorrectly) {
  // Exhaustive over two bytes: exactly the well-formed pairs and ASCII pairs decode.
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      const bool ascii = first < 0x80 && second < 0x80;
      const bool pair = first >= 0xC2 && first <= 0xDF && second >= 0x80 && second <= 0xBF;
      const std::u16string wide = Utf8ToWide(bytes);
      if (ascii) {
        EXPECT_EQ(wide.size(), 2u);
      } else if (pair) {
        // Rebuilds the expected unit from the payload bits, for example C3 A9: (0x03 << 6) | 0x29
        // = 0xE9.
        EXPECT_EQ(wide, std::u16string(1, static_cast<char16_t>(((first & 0x1F) << 6) | (second & 0x3F))));
      } else {
        EXPECT_TRUE(wide.empty()) << Hex(bytes);
      }
    }
  }
}

struct BufferCase {
  const char* name;
  std::u16string wide;
  std::string bytes;  // without the terminator
};

// Unlike WideToUtf8, the buffer form stops at the first zero unit and writes an unpaired surrogate
// as U+FFFD instead of refusing the text.
const BufferCase kBufferCases[] = {
    {"empty", u"", ""},
    {"text", u"caf\u00E9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    {"ends at the first zero unit", std::u16string(u"ab\0cd", 5), "ab"},
    {"lone surrogate as U+FFFD", u"a\xDC00", "a\xEF\xBF\xBD"},
    {"high surrogate at the end as U+FFFD", u"a\xD83D", "a\xEF\xBF\xBD"},
};

class WideToUtf8BufferTest : public testing::TestWithParam<BufferCase> {};

TEST_P(WideToUtf8BufferTest, GivesZeroTerminatedArray) {
  char* buffer = WideToUtf8Buffer(GetParam().wide);
  ASSERT_NE(buffer, nullptr);
  const std::string& expected = GetParam().bytes;
  // Reads one byte past the expected text so that the zero terminator is compared too.
  EXPECT_EQ(Hex(std::string(buffer, expected.size() + 1)), Hex(std::string(expected.c_str(), expected.size() + 1)));
  // The buffer is released with delete[], so WideToUtf8Buffer must allocate it with new[].
  delete[] buffer;
}

INSTANTIATE_TEST_SUITE_P(Cases, WideToUtf8BufferTest, testing::ValuesIn(kBufferCases),
                         [](const auto& info) { return TestName(info.param.name); });

struct TrimCase {
  const char* name;
  std::u16string text;
  std::u16string left;
  std::u16string right;
};

// By these rows tab, line feed, carriage return, space, 0x01 and 0x1D are trimmed. 0x1E, 0x1F,
// no-break space and ideographic space stay, and blanks between other characters are never
// touched.
const TrimCase kTrimCases[] = {
    {"tab line feed and spaces", u"\t\n  abc", u"abc", u"\t\n  abc"},
    {"code 31 stays", u"\x1F" u"abc\x1F", u"\x1F" u"abc\x1F", u"\x1F" u"abc\x1F"},
    {"code 30 stays", u"\x1E" u"a\x1E", u"\x1E" u"a\x1E", u"\x1E" u"a\x1E"},
    {"only spaces", u"    ", u"", u""},
    {"empty", u"", u"", u""},
    {"blanks inside stay", u" a b ", u"a b ", u" a b"},
    {"controls on both ends", u"\x01\x1D" u"z\x1D\x01", u"z\x1D\x01", u"\x01\x1D" u"z"},
    {"trailing carriage return and line feed", u"/opt/app/VemloUpdate\r\n", u"/opt/app/VemloUpdate\r\n",
     u"/opt/app/VemloUpdate"},
    {"other blanks stay", u"\u00A0x\u3000", u"\u00A0x\u3000", u"\u00A0x\u3000"},
    {"ends at the first zero unit", std::u16string(u" ab\0 cd", 7), u"ab", u" ab"},
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, Trims) {
  // c_str() hands over only a zero-terminated pointer, so both trims stop at the first zero unit.
  // That is why " ab\0 cd" gives "ab" and " ab".
  EXPECT_EQ(Hex(TrimLeftCtl(GetParam().text.c_str())), Hex(GetParam().left));
  EXPECT_EQ(Hex(TrimRightCtl(GetParam().text.c_str())), Hex(GetParam().right));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest, testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return TestName(info.param.name); });

TEST(TextEncodingTest, TrimsOfNullGiveEmptyText) {
  EXPECT_EQ(TrimLeftCtl(nullptr), u"");
  EXPECT_EQ(TrimRightCtl(nullptr), u"");
}

// The locale's character set: the C locale (ASCII) and C.UTF-8.
struct AnsiCase {
  const char* name;
  std::string utf8;
  std::string inAscii;
  std::string inUtf8;
};

// In the C locale each code point becomes one '?', and a surrogate pair also gives a single '?'.
// In C.UTF-8, ill-formed input becomes U+FFFD for each maximal subpart: E1 80 is one subpart and
// C2 is another before "b".
const AnsiCase kToAnsiCases[] = {
    {"empty", "", "", ""},
    {"ascii", "http://h/a?b=1", "http://h/a?b=1", "http://h/a?b=1"},
    {"accented letter", "caf\xC3\xA9", "caf?", "caf\xC3\xA9"},
    {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", "??", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"pair", "\xF0\x9F\x98\x80!", "?!", "\xF0\x9F\x98\x80!"},
    {"ill-formed byte", "a\xC0z", "a?z", "a\xEF\xBF\xBDz"},
    {"maximal subparts", "\xE1\x80\xC2" "b", "??b", "\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
    {"cut off at the end", "a\xE2\x82", "a?", "a\xEF\xBF\xBD"},
};

struct FromAnsiCase {
  const char* name;
  std::string bytes;
  std::u16string inAscii;
  std::u16string inUtf8;
};

const FromAnsiCase kFromAnsiCases[] = {
    {"ascii", "abc", u"abc", u"abc"},
    {"accented letter", "caf\xC3\xA9", u"caf??", u"caf\u00E9"},
    {"pair", "\xF0\x9F\x98\x80", u"????", u"\U0001F600"},
    {"invalid byte", "a\xFF", u"a?", u"a?"},
    {"cut off at the end", "a\xE2\x82", u"a??", u"a??"},
    {"zero bytes included", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
};

class LocaleTest : public testing::TestWithParam<const char*> {
 protected:
  // setlocale changes the whole process; a locale that is not installed fails SetUp, and the test
  // body does not run.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
  // Restores "C" so that later tests, including the threaded one that expects '?' output, see the
  // startup locale again.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  bool IsUtf8() const { return std::string(GetParam()) != "C"; }
};

TEST_P(LocaleTest, Utf8ToAnsi) {
  for (const AnsiCase& c : kToAnsiCases) {
    char* ansi = Utf8ToAnsi(c.utf8.c_str());
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(Hex(ansi), Hex(IsUtf8() ? c.inUtf8 : c.inAscii)) << c.name;
    // Utf8ToAnsi's result is released with std::free, not delete[].
    std::free(ansi);
  }
}

TEST_P(LocaleTest, Utf8ToAnsiOfNullIsEmpty) {
  char* ansi = Utf8ToAnsi(nullptr);
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(ansi[0], '\0');
  std::free(ansi);
}

TEST_P(LocaleTest, AnsiToWide) {
  for (const FromAnsiCase& c : kFromAnsiCases) {
    EXPECT_EQ(Hex(AnsiToWide(c.bytes)), Hex(IsUtf8() ? c.inUtf8 : c.inAscii)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, testing::Values("C", "C.UTF-8"),
                         [](const auto& info) { return TestName(info.param); });

// Four threads repeat every conversion 2,000 times each. Each thread counts into its own slot of
// `failures`, so no two threads write the same element.
TEST(TextEncodingTest, ConversionsRunOnManyThreadsAtOnce) {
  const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  const std::u16string wide = Utf8ToWide(utf8);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop variable changes before the thread reads it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (Utf8ToWide(utf8) != wide || WideToUtf8(wide) != utf8) ++failures[t];
        char* ansi = Utf8ToAnsi(utf8.c_str());
        // The expected "caf? ? ?" relies on the process being in the C locale here, the locale a
        // program starts in and the one LocaleTest restores.
        if (ansi == nullptr || std::strcmp(ansi, "caf? ? ?") != 0) ++failures[t];
        std::free(ansi);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
