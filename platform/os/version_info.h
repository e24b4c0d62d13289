#pragma once
// The version note of an executable: an ELF note (owner "Vemlo", type 1, in a SHT_NOTE
// section, normally ".note.vemlo.version") holding eight 16-bit numbers in the file's byte
// order: the file version a.b.c.d, then the product version a.b.c.d. The build stamps it
// (cmake/VersionNote.cmake). Reading never trusts the file: every offset and size is checked.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct VersionNote {
  std::array<std::uint16_t, 4> fileVersion{};
  std::array<std::uint16_t, 4> productVersion{};
};

// The note of the ELF file at `path` (for example "/proc/self/exe"); nullopt when the file has
// none, cannot be read or is not a well-formed ELF file.
std::optional<VersionNote> ReadVersionNote(const std::string& path);

// The same for an ELF image held in memory.
std::optional<VersionNote> ParseVersionNote(std::span<const std::uint8_t> image);
