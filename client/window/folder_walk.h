#pragma once
// Removal of everything below a folder, depth first, for the browser cache clearing.
#include <string>

// pattern: a folder path followed by "/*". Removes every file, link and subfolder below that
// folder (the folder itself stays). Never follows a symbolic link: a link is removed as an
// entry, whatever it points to; when the folder itself is a link, nothing is removed (the
// link may lead anywhere) and the refusal is logged. Entries that cannot be removed are
// reported on standard output and left in place; the walk goes on with the next entry.
void RemoveFolderContents(const std::string& pattern);
