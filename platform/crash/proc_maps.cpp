/*
 * Parses /proc/self/maps line by line through a LineReader into file-level static arrays, copying
 * each path into a shared pool so nothing is allocated, and Find then searches that table by
 * address. Every MappingTable points at the same storage, so a later Load replaces what an earlier
 * one read.
 */
#include "platform/crash/proc_maps.h"

#include <cstring>

#include "platform/crash/safe_io.h"

namespace proc_maps {
namespace {

constexpr std::size_t kMaxMappings = 16384;
constexpr std::size_t kPathPoolSize = 1024 * 1024;

Mapping g_mappings[kMaxMappings];
char g_pathPool[kPathPoolSize];
char g_lineBuffer[8192];

const char* SkipSpaces(const char* p, const char* pEnd) {
  while (p < pEnd && *p == ' ') ++p;
  return p;
}

}  // namespace

bool MappingTable::Load() {
  m_pMappings = g_mappings;
  m_nCount = 0;
  safe_io::LineReader reader("/proc/self/maps", g_lineBuffer, sizeof g_lineBuffer);
  if (!reader.IsOpen()) return false;
  std::size_t nPoolUsed = 0;
  const char* pLine;
  std::size_t nLength;
  // Mappings past kMaxMappings are dropped without any failure being reported.
  while (m_nCount < kMaxMappings && reader.Next(&pLine, &nLength)) {
    // start-end perms offset major:minor inode path
    const char* p = pLine;
    const char* pEnd = pLine + nLength;
    Mapping m{};
    m.nStart = safe_io::ParseHex(&p, pEnd);
    // A line whose first field is not "start-end" is skipped, not stored.
    if (p >= pEnd || *p != '-') continue;
    ++p;
    m.nEnd = safe_io::ParseHex(&p, pEnd);
    p = SkipSpaces(p, pEnd);
    // The permission field is four characters such as "r-xp"; the fourth (private or shared) is
    // not recorded.
    if (pEnd - p < 4) continue;
    if (p[0] == 'r') m.nProtection |= kRead;
    if (p[1] == 'w') m.nProtection |= kWrite;
    if (p[2] == 'x') m.nProtection |= kExecute;
    p = SkipSpaces(p + 4, pEnd);
    m.nOffset = safe_io::ParseHex(&p, pEnd);
    p = SkipSpaces(p, pEnd);
    const std::uint64_t nMajor = safe_io::ParseHex(&p, pEnd);
    if (p < pEnd && *p == ':') ++p;
    const std::uint64_t nMinor = safe_io::ParseHex(&p, pEnd);
    // For example "fd:01" gives 0xfd << 20 | 1 = 0xFD00001, kept in 32 bits.
    m.nDevice = static_cast<std::uint32_t>((nMajor << 20) | nMinor);
    p = SkipSpaces(p, pEnd);
    while (p < pEnd && *p >= '0' && *p <= '9') m.nInode = m.nInode * 10 + static_cast<std::uint64_t>(*p++ - '0');
    p = SkipSpaces(p, pEnd);
    const std::size_t nPath = static_cast<std::size_t>(pEnd - p);
    // With the pool full the path reads as "", like anonymous memory; nPoolUsed does not grow, so
    // a later, shorter path may still fit.
    if (nPoolUsed + nPath + 1 > kPathPoolSize) {
      m.szPath = "";
    } else {
      std::memcpy(g_pathPool + nPoolUsed, p, nPath);
      g_pathPool[nPoolUsed + nPath] = '\0';
      m.szPath = g_pathPool + nPoolUsed;
      nPoolUsed += nPath + 1;
    }
    g_mappings[m_nCount++] = m;
  }
  return m_nCount > 0;
}

long MappingTable::Find(std::uint64_t nAddress) const {
  std::size_t nLow = 0;
  std::size_t nHigh = m_nCount;
  while (nLow < nHigh) {
    const std::size_t nMid = nLow + (nHigh - nLow) / 2;
    // Lower bound on nEnd: finds the first mapping ending above nAddress, which relies on address
    // order and half-open [nStart, nEnd) ranges.
    if (m_pMappings[nMid].nEnd <= nAddress) nLow = nMid + 1; else nHigh = nMid;
  }
  // An address in a gap fails here; with [0x1000,0x2000) and [0x3000,0x4000), 0x2800 lands on
  // index 1 but is below 0x3000, so -1.
  if (nLow < m_nCount && m_pMappings[nLow].nStart <= nAddress) return static_cast<long>(nLow);
  return -1;
}

}  // namespace proc_maps
