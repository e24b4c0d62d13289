// Test helper: prints the running executable's product version and path, one "name=value"
// line each. The tests copy it into folders of their own, and rewrite its version note.
#include <clocale>
#include <cstdio>

#include "platform/os/module_path.h"
#include "shared/product_version.h"
#include "shared/text_encoding.h"

int main() {
  std::setlocale(LC_ALL, "");
  std::printf("product_version=%s\n", GetProductVersion().c_str());
  std::printf("module_path=%s\n", GetModuleFileNameA().c_str());
  std::printf("module_path_wide=%s\n", WideToUtf8(GetModuleFileNameW()).c_str());
  return 0;
}
