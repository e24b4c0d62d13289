#pragma once
// The client's own version text, compared with the version the server names.
#include <string>

// Product version of the running executable (its version note) as "%d.%d.%d.%d";
// empty when the executable carries no version note or it cannot be read.
std::string GetProductVersion();
