// Fuzzes the version note reader with arbitrary images: truncated and malformed ELF headers,
// section tables and notes must never be read out of bounds.
#include <cstdint>

#include "platform/os/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParseVersionNote({data, size});
  return 0;
}
