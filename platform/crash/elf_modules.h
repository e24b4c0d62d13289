#pragma once
// The ELF images mapped into the process (executable, shared libraries, the vDSO), found from the memory
// map and the ELF headers in memory, with their GNU build IDs. Async-signal-safe.
#include <cstddef>
#include <cstdint>

#include "platform/crash/proc_maps.h"

namespace elf_modules {

constexpr std::size_t kMaxBuildId = 64;
// The name Linux dumps conventionally give the kernel's virtual shared object.
constexpr const char* kVdsoName = "linux-gate.so";

struct ElfModule {
  std::uint64_t nBase;         // address of the ELF header (first mapping of the file)
  std::uint64_t nEnd;          // end of the file's last mapping
  const char* szPath;          // the file's path; kVdsoName for the vDSO
  bool bVdso;
  std::uint8_t buildId[kMaxBuildId];
  std::size_t nBuildIdLength;  // 0 when the file has no build ID note
};

// Fills pModules (up to nCapacity) from the map; returns the count, in address order.
std::size_t FindModules(const proc_maps::MappingTable& maps, ElfModule* pModules,
                        std::size_t nCapacity);

}  // namespace elf_modules
