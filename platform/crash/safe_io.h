#pragma once
// Async-signal-safe building blocks for the dump writer: plain system calls, no allocation,
// no locks. Everything here may run inside a fault filter.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace safe_io {

pid_t CurrentThreadId();

// Copies nSize bytes of this process's memory at nAddress into pBuffer without touching it
// directly, so an unmapped or unreadable address gives false instead of a fault
// (process_vm_readv, or a pipe where a sandbox forbids that call). One caller at a time.
bool ReadSelfMemory(std::uint64_t nAddress, void* pBuffer, std::size_t nSize);

// write() until done or failed.
bool WriteAll(int nFile, const void* pData, std::size_t nSize);

// Reads a whole (small) file into pBuffer, returns the byte count, 0 on failure. At most
// nCapacity bytes are kept.
std::size_t ReadSmallFile(const char* szPath, char* pBuffer, std::size_t nCapacity);

// Reads a text file line by line through a fixed buffer; lines longer than the buffer are
// cut. One reader at a time per buffer.
class LineReader {
 public:
  LineReader(const char* szPath, char* pBuffer, std::size_t nCapacity);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool IsOpen() const { return m_nFile >= 0; }
  // Points pLine at the next line (without its newline, not terminated); false at the end.
  bool Next(const char** pLine, std::size_t* pLength);

 private:
  int m_nFile;
  char* m_pBuffer;
  std::size_t m_nCapacity;
  std::size_t m_nStart = 0;
  std::size_t m_nEnd = 0;
  bool m_bEof = false;
};

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD), terminated. False when it does not fit.
bool Utf16ToUtf8(const char16_t* szText, char* pOut, std::size_t nCapacity);

// Writes the decimal digits of nValue at pOut (terminated); returns the digit count.
std::size_t FormatDecimal(std::uint64_t nValue, char* pOut);

// Parses a hexadecimal number at *ppText, advancing past it.
std::uint64_t ParseHex(const char** ppText, const char* pEnd);

}  // namespace safe_io
