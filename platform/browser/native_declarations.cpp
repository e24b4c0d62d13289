/*
 * Both functions match declarations `native function NAME(PARAMS);` with one shared pattern: one
 * rewrites each in place, the other lists each NAME.
 */
#include "platform/browser/native_declarations.h"

#include <regex>

namespace {

const std::regex& Declaration() {
  // Group 1 keeps the preceding character so that $1 can restore it, and group 2 is NAME. The
  // parameter list may not contain a closing parenthesis.
  static const std::regex declaration(
      R"((^|[^A-Za-z0-9_$])native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\([^)]*\)\s*;)");
  return declaration;
}

}  // namespace

std::string RewriteNativeDeclarations(const std::string& code, const std::string& caller) {
  return std::regex_replace(code, Declaration(),
                            "$1function $2() { return " + caller + "(\"$2\", this, ...arguments); }");
}

std::vector<std::string> DeclaredNativeNames(const std::string& code) {
  std::vector<std::string> names;
  for (std::sregex_iterator it(code.begin(), code.end(), Declaration()), end; it != end; ++it) {
    names.push_back((*it)[2].str());
  }
  return names;
}
