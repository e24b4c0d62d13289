#include "tests/platform/crash/dump_reader.h"

#include <cstring>

#include "tests/support/temp_folder.h"

namespace crash_test {
namespace {

template <typename T>
bool ReadAt(const std::string& bytes, std::uint64_t nOffset, T* pOut) {
  if (nOffset + sizeof(T) > bytes.size()) return false;
  std::memcpy(pOut, bytes.data() + nOffset, sizeof(T));
  return true;
}

bool Slice(const std::string& bytes, const minidump::LocationDescriptor& where, std::string* pOut) {
  if (static_cast<std::uint64_t>(where.Rva) + where.DataSize > bytes.size()) return false;
  *pOut = bytes.substr(where.Rva, where.DataSize);
  return true;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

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
    if (static_cast<std::uint64_t>(entry.Location.Rva) + entry.Location.DataSize > bytes.size()) {
      error = "stream outside the file: " + std::to_string(entry.StreamType);
      return std::nullopt;
    }
    if (entry.StreamType == minidump::kStreamUnused) continue;
    if (!dump.streams.emplace(entry.StreamType, entry.Location).second) {
      error = "duplicate stream " + std::to_string(entry.StreamType);
      return std::nullopt;
    }
  }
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
    std::uint32_t nNameBytes = 0;
    if (!ReadAt(bytes, nModules + 4 + i * sizeof record, &record) ||
        !ReadAt(bytes, record.ModuleNameRva, &nNameBytes) ||
        static_cast<std::uint64_t>(record.ModuleNameRva) + 4 + nNameBytes > bytes.size()) {
      error = "module record outside the file";
      return std::nullopt;
    }
    DumpModuleInfo module;
    module.nBase = record.BaseOfImage;
    module.nSize = record.SizeOfImage;
    std::u16string name(nNameBytes / 2, u'\0');
    std::memcpy(name.data(), bytes.data() + record.ModuleNameRva + 4, nNameBytes);
    module.strPath = Narrow(name);
    module.versionInfo = record.VersionInfo;
    std::string cv;
    if (!Slice(bytes, record.CvRecord, &cv)) {
      error = "CodeView record outside the file";
      return std::nullopt;
    }
    std::uint32_t nSignature = 0;
    if (cv.size() > 4 && ReadAt(cv, 0, &nSignature) && nSignature == minidump::kCvSignatureElfBuildId) {
      module.buildId = cv.substr(4);
    }
    dump.modules.push_back(module);
  }

  ReadAt(bytes, dump.streams[minidump::kStreamException].Rva, &dump.exception);
  minidump::MiscInfo misc{};
  ReadAt(bytes, dump.streams[minidump::kStreamMiscInfo].Rva, &misc);
  dump.nProcessId = misc.ProcessId;

  if (dump.streams.count(minidump::kStreamThreadNames)) {
    const std::uint32_t nNames = dump.streams[minidump::kStreamThreadNames].Rva;
    ReadAt(bytes, nNames, &nCount);
    for (std::uint32_t i = 0; i < nCount; ++i) {
      minidump::ThreadName entry{};
      std::uint32_t nNameBytes = 0;
      if (!ReadAt(bytes, nNames + 4 + i * sizeof entry, &entry) ||
          !ReadAt(bytes, entry.RvaOfThreadName, &nNameBytes) ||
          entry.RvaOfThreadName + 4 + nNameBytes > bytes.size()) {
        error = "thread name outside the file";
        return std::nullopt;
      }
      std::u16string name(nNameBytes / 2, u'\0');
      std::memcpy(name.data(), bytes.data() + entry.RvaOfThreadName + 4, nNameBytes);
      dump.threadNames[entry.ThreadId] = Narrow(name);
    }
  }

  if (dump.streams.count(minidump::kStreamCrashpadInfo)) {
    minidump::CrashpadInfo info{};
    ReadAt(bytes, dump.streams[minidump::kStreamCrashpadInfo].Rva, &info);
    const std::uint32_t nDictionary = info.SimpleAnnotations.Rva;
    ReadAt(bytes, nDictionary, &nCount);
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
      dump.annotations[key] = value;
    }
  }
  return dump;
}

}  // namespace crash_test
