/*
 * Implements the safe_io helpers with direct system calls and caller-supplied buffers.
 * ReadSelfMemory tries process_vm_readv first. Once that call is refused with EPERM or ENOSYS, it
 * uses, for the rest of the process's life, a pipe that is created on first use and kept open; the
 * switch flag and the pipe are file-level state. LineReader keeps the unread bytes between
 * m_nStart and m_nEnd of its buffer and moves them to the front before each refill. Utf16ToUtf8,
 * FormatDecimal and ParseHex work only on their arguments.
 */
#include "platform/crash/safe_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace safe_io {

// Called through syscall so that no C library wrapper is required.
pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

namespace {

// Pipe for reading memory where process_vm_readv is not allowed (a seccomp sandbox): the
// kernel copies the bytes into the pipe, failing with EFAULT where they cannot be read.
int g_memoryPipe[2] = {-1, -1};
bool g_bVmReadDenied = false;

bool ReadThroughPipe(std::uint64_t nAddress, char* pBuffer, std::size_t nSize) {
  // O_NONBLOCK keeps a write into a pipe that still holds bytes, or a read from an empty one, from
  // blocking.
  if (g_memoryPipe[0] < 0 && pipe2(g_memoryPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  constexpr std::size_t kPipeChunk = 4096;  // always fits an empty pipe
  while (nSize > 0) {
    const std::size_t nChunk = nSize < kPipeChunk ? nSize : kPipeChunk;
    const ssize_t nIn = write(g_memoryPipe[1], reinterpret_cast<const void*>(nAddress), nChunk);
    // A short write left some bytes in the pipe; they are drained so the next call starts with an
    // empty pipe, and the drain loop ends when a non-blocking read finds nothing.
    if (nIn != static_cast<ssize_t>(nChunk)) {
      char drain[kPipeChunk];
      while (nIn > 0 && read(g_memoryPipe[0], drain, sizeof drain) > 0) {
      }
      return false;
    }
    if (read(g_memoryPipe[0], pBuffer, nChunk) != static_cast<ssize_t>(nChunk)) return false;
    nAddress += nChunk;
    pBuffer += nChunk;
    nSize -= nChunk;
  }
  return true;
}

}  // namespace

bool ReadSelfMemory(std::uint64_t nAddress, void* pBuffer, std::size_t nSize) {
  // A zero-length read succeeds without touching memory.
  if (nSize == 0) return true;
  if (!g_bVmReadDenied) {
    iovec local{pBuffer, nSize};
    iovec remote{reinterpret_cast<void*>(nAddress), nSize};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // Only a full count is success; a partial copy returns false without trying the pipe.
    if (n == static_cast<ssize_t>(nSize)) return true;
    // EPERM or ENOSYS mean the call itself is blocked; other errors, such as EFAULT for unreadable
    // memory, fail here instead of falling back.
    if (n >= 0 || (errno != EPERM && errno != ENOSYS)) return false;
    // Set once and never cleared, so later reads go straight to the pipe.
    g_bVmReadDenied = true;
  }
  return ReadThroughPipe(nAddress, static_cast<char*>(pBuffer), nSize);
}

bool WriteAll(int nFile, const void* pData, std::size_t nSize) {
  const char* p = static_cast<const char*>(pData);
  while (nSize > 0) {
    const ssize_t n = write(nFile, p, nSize);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    p += n;
    nSize -= static_cast<std::size_t>(n);
  }
  return true;
}

// Content beyond nCapacity is cut off without notice and no terminator is added; an empty file
// also returns 0.
std::size_t ReadSmallFile(const char* szPath, char* pBuffer, std::size_t nCapacity) {
  const int nFile = open(szPath, O_RDONLY | O_CLOEXEC);
  if (nFile < 0) return 0;
  std::size_t nUsed = 0;
  while (nUsed < nCapacity) {
    const ssize_t n = read(nFile, pBuffer + nUsed, nCapacity - nUsed);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    nUsed += static_cast<std::size_t>(n);
  }
  close(nFile);
  return nUsed;
}

LineReader::LineReader(const char* szPath, char* pBuffer, std::size_t nCapacity)
    : m_nFile(open(szPath, O_RDONLY | O_CLOEXEC)), m_pBuffer(pBuffer), m_nCapacity(nCapacity) {}

LineReader::~LineReader() {
  if (m_nFile >= 0) close(m_nFile);
}

bool LineReader::Next(const char** pLine, std::size_t* pLength) {
  if (m_nFile < 0) return false;
  for (;;) {
    // Only the unread part of the buffer is searched for the newline.
    const void* pNewline = std::memchr(m_pBuffer + m_nStart, '\n', m_nEnd - m_nStart);
    if (pNewline) {
      const std::size_t nAt = static_cast<std::size_t>(static_cast<const char*>(pNewline) - m_pBuffer);
      *pLine = m_pBuffer + m_nStart;
      *pLength = nAt - m_nStart;
      m_nStart = nAt + 1;
      return true;
    }
    // The second test means the buffer is full from the start with no newline, which is the
    // over-long-line case.
    if (m_bEof || (m_nStart == 0 && m_nEnd == m_nCapacity)) {
      // End of file without a newline, or a line longer than the buffer: hand out what is
      // there and drop the rest of an over-long line.
      if (m_nEnd == m_nStart) return false;
      *pLine = m_pBuffer + m_nStart;
      *pLength = m_nEnd - m_nStart;
      const bool bCut = !m_bEof;
      m_nStart = m_nEnd = 0;
      if (bCut) {
        char c = 0;
        ssize_t n;
        // Discards the rest of the cut line one byte at a time; with an 8192-byte buffer, a
        // 10000-byte line yields its first 8192 bytes and the other 1808 plus the newline are
        // consumed here.
        while ((n = read(m_nFile, &c, 1)) == 1 && c != '\n') {
        }
        if (n <= 0) m_bEof = true;
      }
      return true;
    }
    // Compacting before each read gives the refill the most free room.
    std::memmove(m_pBuffer, m_pBuffer + m_nStart, m_nEnd - m_nStart);
    m_nEnd -= m_nStart;
    m_nStart = 0;
    const ssize_t n = read(m_nFile, m_pBuffer + m_nEnd, m_nCapacity - m_nEnd);
    if (n < 0 && errno == EINTR) continue;
    // A read error is treated like end of file.
    if (n <= 0) m_bEof = true; else m_nEnd += static_cast<std::size_t>(n);
  }
}

bool Utf16ToUtf8(const char16_t* szText, char* pOut, std::size_t nCapacity) {
  std::size_t nUsed = 0;
  for (const char16_t* p = szText; *p; ++p) {
    char32_t c = *p;
    // A surrogate pair is joined, for example D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600; reading p[1] is within the string because a high surrogate at its end is followed
    // by the terminator.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char bytes[4];
    std::size_t n;
    // One to four bytes by code point range; U+00E9 becomes C3 A9.
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    // Using >= keeps one byte free for the terminator.
    if (nUsed + n >= nCapacity) return false;
    std::memcpy(pOut + nUsed, bytes, n);
    nUsed += n;
  }
  if (nUsed >= nCapacity) return false;
  pOut[nUsed] = '\0';
  return true;
}

// pOut needs room for up to 20 digits plus the terminator; the do-while makes 0 print as "0".
std::size_t FormatDecimal(std::uint64_t nValue, char* pOut) {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + nValue % 10);
    nValue /= 10;
  } while (nValue);
  // The digits are produced least significant first, so they are copied back in reverse.
  for (std::size_t i = 0; i < n; ++i) pOut[i] = digits[n - 1 - i];
  pOut[n] = '\0';
  return n;
}

std::uint64_t ParseHex(const char** ppText, const char* pEnd) {
  std::uint64_t nValue = 0;
  const char* p = *ppText;
  // Stops at the first non-hex character; with no digits it returns 0 and leaves *ppText where it
  // was, which the maps parser relies on for its separator checks.
  for (; p < pEnd; ++p) {
    const char c = *p;
    unsigned nDigit;
    if (c >= '0' && c <= '9') nDigit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') nDigit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') nDigit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    nValue = (nValue << 4) | nDigit;
  }
  *ppText = p;
  return nValue;
}

}  // namespace safe_io
