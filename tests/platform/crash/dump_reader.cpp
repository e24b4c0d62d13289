/*
 * Loads a whole dump file into memory and decodes it into a DumpContents. The header and the
 * stream directory are checked first and fill the stream map, which every later pass uses to find
 * its stream by type. The later passes read the memory list, thread list, module list, exception,
 * misc info and, when present, thread names and simple annotations. Every read goes through ReadAt
 * or Slice, which compare against the file size, so a truncated or malformed file gives false
 * instead of a read past the buffer. Any failed check sets the error text and returns nullopt.
 */
#include "tests/platform/crash/dump_reader.h"

#include <cstring>

#include "tests/support/temp_folder.h"

namespace crash_test {
namespace {

// Copies sizeof(T) bytes at nOffset only when all of them lie inside bytes, and otherwise leaves
// *pOut untouched. For example, a 4-byte count at offset 96 of a 98-byte file fails, because 100 >
// 98.
template <typename T>
bool ReadAt(const std::string& bytes, std::uint64_t nOffset, T* pOut) {
  if (nOffset + sizeof(T) > bytes.size()) return false;
  std::memcpy(pOut, bytes.data() + nOffset, sizeof(T));
  return true;
}

bool Slice(const std::string& bytes, const minidump::LocationDescriptor& where, std::string* pOut) {
  // The sum is computed in 64 bits, so a large Rva plus DataSize cannot wrap to a small value that
  // passes the check. A descriptor with DataSize 0 gives an empty string.
  if (static_cast<std::uint64_t>(where.Rva) + where.DataSize > bytes.size()) return false;
  *pOut = bytes.substr(where.Rva, where.DataSize);
  return true;
}

// A string of the format (a 32-bit byte count, then UTF-16) at `nRva`, non-ASCII as '?';
// false when it lies outside the file.
bool ReadDumpString(const std::string& bytes, std::uint32_t nRva, std::string* pOut) {
  // The count is in bytes, not characters.
  std::uint32_t nNameBytes = 0;
  if (!ReadAt(bytes, nRva, &nNameBytes) ||
      static_cast<std::uint64_t>(nRva) + 4 + nNameBytes > bytes.size()) {
    return false;
  }
  // The byte count is halved into UTF-16 units, and an odd count drops its last byte: a count of
  // 11 gives 5 characters from 10 bytes.
  std::u16string text(nNameBytes / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + nRva + 4, text.size() * 2);
  pOut->clear();
  for (char16_t c : text) *pOut += c < 0x80 ? static_cast<char>(c) : '?';
  return true;
}

}  // namespace

// Gives a copy of the stream's bytes, or an empty string for a type that is absent, so absence and
// an empty stream look alike. The substr relies on ReadDump having checked the range.
std::string DumpContents::Stream(std::uint32_t nType) const {
  const auto it = streams.find(nType);
  if (it == streams.end()) return {};
  return bytes.substr(it->second.Rva, it->second.DataSize);
}

std::optional<DumpContents> ReadDump(const std::string& path, std::string& error) {
  DumpContents dump;
  if (!vemlo::test::ReadWholeFile(path, dump.bytes)) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const std::string& bytes = dump.bytes;
  minidump::Header header{};
  // Only the low 16 bits of Version are compared; the upper half is ignored.
  if (!ReadAt(bytes, 0, &header) || header.Signature != minidump::kSignature ||
      (header.Version & 0xFFFF) != minidump::kVersion) {
    error = "bad header";
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < header.NumberOfStreams; ++i) {
    minidump::Directory entry{};
    if (!ReadAt(bytes, header.StreamDirectoryRva + i * sizeof entry, &entry)) {
      error = "directory outside the file";
      return std::nullopt;
    }
    // The range is checked before unused entries are skipped, so even an unused entry that points
    // outside the file rejects the dump.
    if (static_cast<std::uint64_t>(entry.Location.Rva) + entry.Location.DataSize > bytes.size()) {
      error = "stream outside the file: " + std::to_string(entry.StreamType);
      return std::nullopt;
    }
    if (entry.StreamType == minidump::kStreamUnused) continue;
    // emplace reports false on a second entry of the same type.
    if (!dump.streams.emplace(entry.StreamType, entry.Location).second) {
      error = "duplicate stream " + std::to_string(entry.StreamType);
      return std::nullopt;
    }
  }
  // These six streams are required; the thread-name and Crashpad streams below are optional.
  for (std::uint32_t nType : {minidump::kStreamThreadList, minidump::kStreamModuleList,
                              minidump::kStreamMemoryList, minidump::kStreamException,
                              minidump::kStreamSystemInfo, minidump::kStreamMiscInfo}) {
    if (!dump.streams.count(nType)) {
      error = "missing stream " + std::to_string(nType);
      return std::nullopt;
    }
  }

  const std::uint32_t nMemory = dump.streams[minidump::kStreamMemoryList].Rva;
  std::uint32_t nCount = 0;
  ReadAt(bytes, nMemory, &nCount);
  // The list is a 32-bit count followed by fixed-size descriptors. Each descriptor, and the bytes
  // it names, must lie inside the file, but only the descriptors are kept.
  for (std::uint32_t i = 0; i < nCount; ++i) {
    minidump::MemoryDescriptor range{};
    std::string data;
    if (!ReadAt(bytes, nMemory + 4 + i * sizeof range, &range) || !Slice(bytes, range.Memory, &data)) {
      error = "memory range outside the file";
      return std::nullopt;
    }
    dump.memory.push_back(range);
  }

  const std::uint32_t nThreads = dump.streams[minidump::kStreamThreadList].Rva;
  ReadAt(bytes, nThreads, &nCount);
  for (std::uint32_t i = 0; i < nCount; ++i) {
    minidump::Thread record{};
    DumpThreadInfo thread;
    std::string context;
    // The context must be exactly the size of ContextAmd64, so a context of another size is
    // rejected rather than partly copied.
    if (!ReadAt(bytes, nThreads + 4 + i * sizeof record, &record) ||
        !Slice(bytes, record.ThreadContext, &context) || context.size() != sizeof thread.context ||
        !Slice(bytes, record.Stack.Memory, &thread.stack)) {
      error = "thread record outside the file";
      return std::nullopt;
    }
    thread.nThreadId = record.ThreadId;
    std::memcpy(&thread.context, context.data(), sizeof thread.context);
    thread.nStackStart = record.Stack.StartOfMemoryRange;
    dump.threads.push_back(std::move(thread));
  }

  const std::uint32_t nModules = dump.streams[minidump::kStreamModuleList].Rva;
  ReadAt(bytes, nModules, &nCount);
  for (std::uint32_t i = 0; i < nCount; ++i) {
    minidump::Module record{};
    DumpModuleInfo module;
    if (!ReadAt(bytes, nModules + 4 + i * sizeof record, &record) ||
        !ReadDumpString(bytes, record.ModuleNameRva, &module.strPath)) {
      error = "module record outside the file";
      return std::nullopt;
    }
    module.nBase = record.BaseOfImage;
    module.nSize = record.SizeOfImage;
    module.versionInfo = record.VersionInfo;
    std::string cv;
    if (!Slice(bytes, record.CvRecord, &cv)) {
      error = "CodeView record outside the file";
      return std::nullopt;
    }
    std::uint32_t nSignature = 0;
    // A record that holds only the signature, or has another signature, leaves buildId empty.
    if (cv.size() > 4 && ReadAt(cv, 0, &nSignature) && nSignature == minidump::kCvSignatureElfBuildId) {
      module.buildId = cv.substr(4);
    }
    dump.modules.push_back(module);
  }

  // Both streams are read as fixed structs from the start of the stream; only ProcessId is kept
  // from misc info.
  ReadAt(bytes, dump.streams[minidump::kStreamException].Rva, &dump.exception);
  minidump::MiscInfo misc{};
  ReadAt(bytes, dump.streams[minidump::kStreamMiscInfo].Rva, &misc);
  dump.nProcessId = misc.ProcessId;

  if (dump.streams.count(minidump::kStreamThreadNames)) {
    const std::uint32_t nNames = dump.streams[minidump::kStreamThreadNames].Rva;
    ReadAt(bytes, nNames, &nCount);
    for (std::uint32_t i = 0; i < nCount; ++i) {
      minidump::ThreadName entry{};
      std::string name;
      if (!ReadAt(bytes, nNames + 4 + i * sizeof entry, &entry) ||
          !ReadDumpString(bytes, entry.RvaOfThreadName, &name)) {
        error = "thread name outside the file";
        return std::nullopt;
      }
      // A later entry with the same thread id replaces an earlier one.
      dump.threadNames[entry.ThreadId] = name;
    }
  }

  if (dump.streams.count(minidump::kStreamCrashpadInfo)) {
    minidump::CrashpadInfo info{};
    ReadAt(bytes, dump.streams[minidump::kStreamCrashpadInfo].Rva, &info);
    const std::uint32_t nDictionary = info.SimpleAnnotations.Rva;
    ReadAt(bytes, nDictionary, &nCount);
    // Annotation strings are 8-bit: a 32-bit length, the bytes, then a NUL that must be present. A
    // length of 3 at RVA 100 needs the file to reach index 107, and byte 107 must be '\0'.
    const auto text = [&](std::uint32_t nRva, std::string* pOut) {
      std::uint32_t nLength = 0;
      if (!ReadAt(bytes, nRva, &nLength) || nRva + 4ull + nLength + 1 > bytes.size()) return false;
      *pOut = bytes.substr(nRva + 4, nLength);
      return bytes[nRva + 4 + nLength] == '\0';
    };
    for (std::uint32_t i = 0; i < nCount; ++i) {
      minidump::DictionaryEntry entry{};
      std::string key, value;
      if (!ReadAt(bytes, nDictionary + 4 + i * sizeof entry, &entry) || !text(entry.KeyRva, &key) ||
          !text(entry.ValueRva, &value)) {
        error = "annotation outside the file";
        return std::nullopt;
      }
      // A repeated key keeps the last value.
      dump.annotations[key] = value;
    }
  }
  return dump;
}

}  // namespace crash_test
