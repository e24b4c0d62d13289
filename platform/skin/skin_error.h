#pragma once
// What happens when a window's skin file cannot be loaded.
#include <string>

namespace skin {

// Reports the failure on stderr and in an error dialog naming the file, then ends the
// process with exit code 1. The dialog closes itself after ten seconds; with the
// environment variable VEMLO_NO_ERROR_DIALOG=1 only stderr gets the report.
[[noreturn]] void FailSkinLoad(const std::string& path, const std::string& reason);

}  // namespace skin
