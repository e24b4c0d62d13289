#pragma once
// The running program's own version text (both programs ship with the same one), compared
// with the version the server names.
#include <string>

// Product version of the running executable (its version note) as "%d.%d.%d.%d";
// empty when the executable carries no version note or it cannot be read.
std::string GetProductVersion();
