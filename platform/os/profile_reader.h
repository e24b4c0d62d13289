#pragma once
// Reading of profile files (INI: "[section]" lines, "key=value" lines, ";" comments) by the
// rules of the platform's GetPrivateProfileStringW. Stateless; safe on any thread.
//
// Rules:
// - The file is UTF-8 (with or without a byte-order mark; ill-formed bytes read as U+FFFD), or
//   UTF-16 with a byte-order mark (little- or big-endian). Lines end at "\n" or "\r".
// - Blanks (space, tab, "\v", "\f") around a line, a section name, a key and a value are trimmed.
// - A line starting with ";" is a comment. A line starting with "[" and holding "]" names a
//   section: the text between "[" and the last "]". Other lines starting with "[", lines without
//   "=" and lines before the first section are ignored.
// - Section names and keys are compared without case (ASCII letters).
// - The first line of a matching section whose key matches gives the value; one pair of
//   surrounding double or single quotes is removed from it, and it ends at its first zero unit.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The value of `key` in `section` of the profile text `contents`; nullopt when there is none.
std::optional<std::u16string> FindProfileValue(std::string_view contents, std::u16string_view section,
                                               std::u16string_view key);

// The value of `key` in `section` of the file at `fileName`, or `defaultValue` (without its
// trailing blanks) when the file, section or key is missing or the file cannot be read.
// The result is cut to `bufferSize - 1` UTF-16 units (the caller's buffer keeps one unit for
// the terminator); a surrogate pair that the cut would split is dropped whole.
// Only regular files up to 16 MiB are read.
std::u16string GetPrivateProfileStringW(std::u16string_view section, std::u16string_view key,
                                        std::u16string_view defaultValue, std::size_t bufferSize,
                                        const std::u16string& fileName);
