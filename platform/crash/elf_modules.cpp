/*
 * Lists the ELF images mapped into this process by walking the memory-map table. A module begins
 * at a readable mapping at file offset 0 with an absolute path, or at the vDSO, whose memory
 * starts with a 64-bit ELF header. Later mappings of the same file widen the module's end. The
 * build ID is then read from the module's program headers and PT_NOTE segments in memory.
 */
#include "platform/crash/elf_modules.h"

#include <cstring>
#include <elf.h>

#include "platform/crash/safe_io.h"

namespace elf_modules {
namespace {

constexpr std::uint32_t kGnuBuildIdNote = 3;  // NT_GNU_BUILD_ID
constexpr std::size_t kMaxProgramHeaders = 64;

// Reads the build ID from the module's PT_NOTE segments in memory.
std::size_t ReadBuildId(std::uint64_t nBase, const Elf64_Ehdr& header, std::uint8_t* pOut) {
  // Odd entry sizes and counts above kMaxProgramHeaders are refused so that the headers fit the
  // array below; the result is then 0.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
      header.e_phnum > kMaxProgramHeaders) {
    return 0;
  }
  Elf64_Phdr headers[kMaxProgramHeaders];
  if (!safe_io::ReadSelfMemory(nBase + header.e_phoff, headers,
                               sizeof(Elf64_Phdr) * header.e_phnum)) {
    return 0;
  }
  // Load bias: where the first loaded segment's page went, less its link-time address.
  std::uint64_t nBias = nBase;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    if (headers[i].p_type == PT_LOAD) {
      // Example: an image linked at 0x400000 and mapped there has bias 0, while one linked at 0
      // has bias nBase. With no PT_LOAD the bias stays nBase.
      nBias = nBase - (headers[i].p_vaddr & ~static_cast<std::uint64_t>(0xFFF));
      break;
    }
  }
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    if (headers[i].p_type != PT_NOTE) continue;
    std::uint64_t nAt = nBias + headers[i].p_vaddr;
    const std::uint64_t nEnd = nAt + headers[i].p_memsz;
    const std::uint64_t nAlign = headers[i].p_align > 4 ? headers[i].p_align : 4;
    while (nAt + sizeof(Elf64_Nhdr) <= nEnd) {
      Elf64_Nhdr note;
      // An unreadable note header ends the scan of this segment only; later PT_NOTE segments are
      // still tried.
      if (!safe_io::ReadSelfMemory(nAt, &note, sizeof note)) break;
      // Name and descriptor are padded to the segment's alignment, which is at least 4: a 20-byte
      // ID takes 20 bytes at alignment 4 and 24 at alignment 8.
      const std::uint64_t nName = (note.n_namesz + nAlign - 1) & ~(nAlign - 1);
      const std::uint64_t nDesc = (note.n_descsz + nAlign - 1) & ~(nAlign - 1);
      const std::uint64_t nDescAt = nAt + sizeof note + nName;
      // A name size of 4 is "GNU" with its terminating zero; IDs longer than the buildId array are
      // passed over.
      if (note.n_type == kGnuBuildIdNote && note.n_namesz == 4 && note.n_descsz > 0 &&
          note.n_descsz <= kMaxBuildId) {
        char name[4];
        if (safe_io::ReadSelfMemory(nAt + sizeof note, name, 4) &&
            std::memcmp(name, "GNU", 4) == 0 &&
            safe_io::ReadSelfMemory(nDescAt, pOut, note.n_descsz)) {
          return note.n_descsz;
        }
      }
      nAt = nDescAt + nDesc;
    }
  }
  return 0;
}

}  // namespace

std::size_t FindModules(const proc_maps::MappingTable& maps, ElfModule* pModules,
                        std::size_t nCapacity) {
  std::size_t nCount = 0;
  for (std::size_t i = 0; i < maps.Count() && nCount < nCapacity; ++i) {
    const proc_maps::Mapping& first = maps.At(i);
    const bool bVdso = std::strcmp(first.szPath, "[vdso]") == 0;
    // A mapping at a nonzero offset never starts a module; the inner loop below takes it in as
    // part of the module before it.
    if (first.nOffset != 0 || (first.szPath[0] != '/' && !bVdso) ||
        !(first.nProtection & proc_maps::kRead)) {
      continue;
    }
    Elf64_Ehdr header;
    if (!safe_io::ReadSelfMemory(first.nStart, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
      continue;
    }
    ElfModule& module = pModules[nCount++];
    module.nBase = first.nStart;
    module.nEnd = first.nEnd;
    module.szPath = bVdso ? kVdsoName : first.szPath;
    module.bVdso = bVdso;
    // The file's further mappings follow (the vDSO has one mapping), up to another mapping of the file's start.
    for (std::size_t j = i + 1; !bVdso && j < maps.Count(); ++j) {
      const proc_maps::Mapping& next = maps.At(j);
      if (next.nInode != first.nInode || next.nDevice != first.nDevice) {
        // Anonymous gaps are stepped over without ending the module, but they do not widen nEnd.
        if (next.szPath[0] == '\0') continue;  // anonymous memory between segments
        break;
      }
      if (next.nOffset == 0) break;
      module.nEnd = next.nEnd;
    }
    module.nBuildIdLength = ReadBuildId(module.nBase, header, module.buildId);
  }
  return nCount;
}

}  // namespace elf_modules
