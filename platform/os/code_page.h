#pragma once
// Conversions between UTF-16 and the two byte code pages the system uses: UTF-8, and the
// ANSI code page, which here is the character set of the current locale
// (nl_langinfo(CODESET), converted through iconv). Stateless; safe on any thread as long as
// nobody changes the locale meanwhile.
#include <string>
#include <string_view>

enum class CodePage {
  Utf8,
  Ansi,  // the locale's character set
};

enum class InvalidInput {
  Replace,  // substitute and go on (see below)
  Fail,     // give up: the conversion reports failure
};

// Bytes in `codePage` to UTF-16; the whole input is converted, zero bytes included.
// Utf8: each maximal ill-formed subpart (as the Unicode standard defines it) becomes U+FFFD.
// Ansi: each byte the character set cannot read becomes "?".
// Returns false, leaving `wide` empty, only with InvalidInput::Fail and input that is not valid.
bool MultiByteToWide(CodePage codePage, std::string_view bytes, std::u16string& wide,
                     InvalidInput onInvalid = InvalidInput::Replace);

// UTF-16 to bytes in `codePage`; the whole input is converted, zero units included.
// An unpaired surrogate counts as U+FFFD. Ansi: a character the locale's character set lacks
// becomes "?".
std::string WideToMultiByte(CodePage codePage, std::u16string_view wide);

// Name of the locale's character set as iconv knows it, for example "UTF-8" or "ANSI_X3.4-1968".
std::string AnsiCodePageName();
