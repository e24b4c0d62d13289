#pragma once
// Reads back a minidump file for the tests: its streams, threads, memory and modules.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/crash/minidump_format.h"

namespace crash_test {

struct DumpThreadInfo {
  std::uint32_t nThreadId = 0;
  minidump::ContextAmd64 context{};
  std::uint64_t nStackStart = 0;
  std::string stack;  // the stack's bytes
};

struct DumpModuleInfo {
  std::uint64_t nBase = 0;
  std::uint64_t nSize = 0;
  std::string strPath;
  std::string buildId;  // raw bytes after the "BpEL" signature
  minidump::FixedFileInfo versionInfo{};
};

struct DumpContents {
  std::string bytes;
  std::map<std::uint32_t, minidump::LocationDescriptor> streams;  // by type, unused entries left out
  std::vector<DumpThreadInfo> threads;
  std::vector<DumpModuleInfo> modules;
  std::vector<minidump::MemoryDescriptor> memory;
  minidump::ExceptionStream exception{};
  std::uint32_t nProcessId = 0;
  std::map<std::uint32_t, std::string> threadNames;  // by thread id (thread names stream)
  std::map<std::string, std::string> annotations;    // simple annotations (annotations stream)

  std::string Stream(std::uint32_t nType) const;
};

// Parses the file; an error text when it is not a well-formed dump of this writer's kind
// (bad header, a record or stream outside the file, a duplicate stream type).
std::optional<DumpContents> ReadDump(const std::string& path, std::string& error);

}  // namespace crash_test
