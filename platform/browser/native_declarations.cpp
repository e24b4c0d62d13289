#include "platform/browser/native_declarations.h"

#include <regex>

std::string RewriteNativeDeclarations(const std::string& code, const std::string& caller) {
  static const std::regex declaration(
      R"((^|[^A-Za-z0-9_$])native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\([^)]*\)\s*;)");
  return std::regex_replace(code, declaration,
                            "$1function $2() { return " + caller + "(\"$2\", this, ...arguments); }");
}
