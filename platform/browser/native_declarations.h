#pragma once
// Layer-internal: the rewrite of an extension's native function declarations (see
// CefRegisterExtension in cef_v8.h). Stateless.
#include <string>
#include <vector>

// `code` with each declaration `native function NAME(PARAMS);` (NAME a script identifier,
// "native" not part of a longer identifier) replaced, in place, by
// `function NAME() { return CALLER("NAME", this, ...arguments); }`.
std::string RewriteNativeDeclarations(const std::string& code, const std::string& caller);
// The NAMEs that `code` declares that way, in order of appearance.
std::vector<std::string> DeclaredNativeNames(const std::string& code);
