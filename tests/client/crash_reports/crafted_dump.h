#pragma once
// A small file laid out as a dump with product annotations and some binary filler, for the
// upload tests (the uploader reads only the annotations; the server must get every byte).
#include <map>
#include <string>

namespace crash_test {

std::string CraftDump(const std::map<std::string, std::string>& annotations, std::size_t fillerBytes = 4096);

}  // namespace crash_test
