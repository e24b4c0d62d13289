#pragma once
// The product annotations a dump carries ("prod", "ver", "ptype": see MiniDumpSetProductInformation),
// read back from a dump file for its upload. Reading never trusts the file: every offset and
// size is checked, and a dump without them gives an empty map.
#include <map>
#include <string>

std::map<std::string, std::string> ReadDumpAnnotations(const std::string& path);
