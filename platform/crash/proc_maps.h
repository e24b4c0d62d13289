#pragma once
// The process's memory map, parsed from /proc/self/maps into fixed storage (for the dump
// writer; async-signal-safe, one user at a time).
#include <cstddef>
#include <cstdint>

namespace proc_maps {

constexpr std::uint8_t kRead = 1;
constexpr std::uint8_t kWrite = 2;
constexpr std::uint8_t kExecute = 4;

struct Mapping {
  std::uint64_t nStart;
  std::uint64_t nEnd;
  std::uint64_t nOffset;
  std::uint64_t nInode;
  std::uint32_t nDevice;      // major << 20 | minor, as in the maps line
  std::uint8_t nProtection;   // kRead | kWrite | kExecute
  const char* szPath;         // file path or "[stack]", "[heap]", ...; "" for anonymous memory
};

class MappingTable {
 public:
  // Reads /proc/self/maps; false when it cannot be read. Mappings are in address order.
  bool Load();
  std::size_t Count() const { return m_nCount; }
  const Mapping& At(std::size_t i) const { return m_pMappings[i]; }
  // Index of the mapping holding nAddress, or -1.
  long Find(std::uint64_t nAddress) const;

 private:
  Mapping* m_pMappings = nullptr;
  std::size_t m_nCount = 0;
};

}  // namespace proc_maps
