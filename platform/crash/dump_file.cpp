/*
 * Appends dump bytes through one static 64 KiB buffer, counting the file offset as it goes, and
 * patches earlier bytes in place with positional writes. Once a write fails or the dump would pass
 * the 32-bit offset limit, every later write is dropped and Finish reports false.
 */
#include "platform/crash/dump_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/crash/safe_io.h"

namespace dump_file {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::uint64_t kMaxDumpSize = 0xFFFFFFFFull;  // offsets are 32-bit
char g_buffer[kBufferSize];

}  // namespace

void DumpFile::Write(const void* pData, std::size_t nSize) {
  if (m_nPosition + nSize > kMaxDumpSize) m_bFailed = true;
  if (m_bFailed) return;
  const char* p = static_cast<const char*>(pData);
  m_nPosition += nSize;
  while (nSize > 0) {
    // Example: with 60 KiB buffered, a 10 KiB write copies 4 KiB, flushes, then buffers the other
    // 6 KiB.
    const std::size_t nChunk = nSize < kBufferSize - m_nBuffered ? nSize : kBufferSize - m_nBuffered;
    std::memcpy(g_buffer + m_nBuffered, p, nChunk);
    m_nBuffered += nChunk;
    p += nChunk;
    nSize -= nChunk;
    if (m_nBuffered == kBufferSize) Flush();
  }
}

void DumpFile::WriteZeros(std::size_t nSize) {
  static const char zeros[4096] = {};
  while (nSize > 0) {
    const std::size_t nChunk = nSize < sizeof zeros ? nSize : sizeof zeros;
    Write(zeros, nChunk);
    nSize -= nChunk;
  }
}

void DumpFile::Align(std::size_t nAlignment) {
  // Example: at position 13 with alignment 8 the remainder is 5, so 3 zeros are written;
  // nAlignment must be nonzero.
  const std::size_t nRemainder = static_cast<std::size_t>(m_nPosition % nAlignment);
  if (nRemainder) WriteZeros(nAlignment - nRemainder);
}

void DumpFile::WriteAt(std::uint32_t nOffset, const void* pData, std::size_t nSize) {
  // Buffered bytes go out first; a later flush could otherwise overwrite the patch. pwrite leaves
  // the append offset where it was.
  Flush();
  if (m_bFailed) return;
  const char* p = static_cast<const char*>(pData);
  while (nSize > 0) {
    const ssize_t n = pwrite(m_nFile, p, nSize, nOffset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_bFailed = true;
      return;
    }
    p += n;
    nSize -= static_cast<std::size_t>(n);
    nOffset += static_cast<std::uint32_t>(n);
  }
}

bool DumpFile::Finish() {
  Flush();
  return !m_bFailed;
}

void DumpFile::Flush() {
  if (m_nBuffered && !m_bFailed && !safe_io::WriteAll(m_nFile, g_buffer, m_nBuffered)) {
    m_bFailed = true;
  }
  // The count is cleared even after a failure, so the buffered bytes are dropped.
  m_nBuffered = 0;
}

}  // namespace dump_file
