/*
 * Lays out a dump in a string whose offsets are positions in that string, so the order of appends
 * fixes the layout: reserved space for the header and one directory entry, then each annotation's
 * key and value as text, a count-prefixed table of their offsets, the info record pointing at that
 * table, and the filler. The header and directory are copied over the reserved space last, once
 * the info record's offset is known.
 */
#include "tests/client/crash_reports/crafted_dump.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/crash/minidump_format.h"

namespace crash_test {
namespace {

template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Returns the offset of the length prefix; e.g. "ver" at offset 40 takes 4 + 3 + 1 bytes and ends
// at 48, already a multiple of 4, so no padding is added.
std::uint32_t AppendText(std::string& out, const std::string& text) {
  const auto rva = static_cast<std::uint32_t>(out.size());
  Append(out, static_cast<std::uint32_t>(text.size()));
  out += text;
  out += '\0';
  while (out.size() % 4) out += '\0';
  return rva;
}

}  // namespace

std::string CraftDump(const std::map<std::string, std::string>& annotations, std::size_t fillerBytes) {
  std::string out(sizeof(minidump::Header) + sizeof(minidump::Directory), '\0');
  std::vector<minidump::DictionaryEntry> entries;
  for (const auto& [key, value] : annotations) {
    minidump::DictionaryEntry entry{};
    entry.KeyRva = AppendText(out, key);
    entry.ValueRva = AppendText(out, value);
    entries.push_back(entry);
  }
  const auto dictionary = static_cast<std::uint32_t>(out.size());
  Append(out, static_cast<std::uint32_t>(entries.size()));
  for (const auto& entry : entries) Append(out, entry);
  minidump::CrashpadInfo info{};
  info.Version = minidump::kCrashpadInfoVersion;
  info.SimpleAnnotations = {static_cast<std::uint32_t>(out.size()) - dictionary, dictionary};
  const auto infoRva = static_cast<std::uint32_t>(out.size());
  Append(out, info);
  for (std::size_t i = 0; i < fillerBytes; ++i) out += static_cast<char>(i * 7 % 256);
  minidump::Header header{};
  header.Signature = minidump::kSignature;
  header.Version = minidump::kVersion;
  // With no annotations the directory entry is still written but not counted, so no stream is
  // declared.
  header.NumberOfStreams = annotations.empty() ? 0 : 1;
  header.StreamDirectoryRva = sizeof header;
  const minidump::Directory directory{minidump::kStreamCrashpadInfo, {sizeof info, infoRva}};
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + sizeof header, &directory, sizeof directory);
  return out;
}

}  // namespace crash_test
