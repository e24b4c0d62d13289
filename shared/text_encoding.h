#pragma once
// Text conversions between UTF-16 (std::u16string), UTF-8 and the locale's character set,
// and the trimming used before shell launches. Stateless; safe on any thread.
#include <string>

// Strict UTF-8 decoding of the whole input (zero bytes included); empty on any ill-formed input.
std::u16string Utf8ToWide(const std::string& utf8);
// UTF-16 to UTF-8; unpaired surrogates encoded alone, a trailing high surrogate gives empty text.
std::string WideToUtf8(const std::u16string& wide);
// New zero-terminated UTF-8 array of the text up to its first zero unit, unpaired surrogates
// as U+FFFD (free with delete[]); null only when no memory can be had.
char* WideToUtf8Buffer(std::u16string wide);
// New zero-terminated array in the locale's character set (free with free()): ill-formed UTF-8
// becomes U+FFFD, and what the character set lacks becomes "?". Null only when no memory can be had.
char* Utf8ToAnsi(const char* utf8);
// Locale character set text back to UTF-16 ("?" stands for what cannot be read).
std::u16string AnsiToWide(const std::string& ansi);
// Copies without the leading (trailing) characters whose code is below 30 or is a space.
std::u16string TrimLeftCtl(const char16_t* text);
std::u16string TrimRightCtl(const char16_t* text);
