#pragma once
// Sequential writer of the dump file through a fixed buffer, tracking the offset (RVA) of
// each record. Async-signal-safe; one instance at a time (the buffer is static).
#include <cstddef>
#include <cstdint>

namespace dump_file {

class DumpFile {
 public:
  explicit DumpFile(int nFile) : m_nFile(nFile) {}
  // Offset of the next byte to be appended.
  std::uint32_t Position() const { return static_cast<std::uint32_t>(m_nPosition); }
  void Write(const void* pData, std::size_t nSize);
  void WriteZeros(std::size_t nSize);
  // Pads with zeros to a multiple of nAlignment.
  void Align(std::size_t nAlignment);
  // Overwrites bytes already written (the header and directory at the end).
  void WriteAt(std::uint32_t nOffset, const void* pData, std::size_t nSize);
  // Writes out the buffer; true when every write so far succeeded.
  bool Finish();

 private:
  void Flush();

  int m_nFile;
  std::uint64_t m_nPosition = 0;
  std::size_t m_nBuffered = 0;
  bool m_bFailed = false;
};

}  // namespace dump_file
