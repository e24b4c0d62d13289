#pragma once
// File and folder calls for a fault filter: async-signal-safe, allocation-free, on UTF-16
// paths (converted to UTF-8 on a fixed buffer; paths longer than PATH_MAX bytes fail).
#include <climits>

namespace safe_fs {

enum class EntryKind { Missing, Folder, Other };

// What the path names (symbolic links followed).
EntryKind Probe(const char16_t* szPath);

// Creates one folder (mode 0777 before the umask). True when created; *pExisted tells
// whether the failure was an existing entry of that name.
bool MakeFolder(const char16_t* szPath, bool* pExisted);

// A file written under a private temporary name beside its final name and moved over the
// final name when closed, so two processes writing the same name never mix their bytes and a
// reader never sees a file being written. An existing file of the final name is replaced.
struct ReplacingFile {
  int nFile = -1;
  char szTemp[PATH_MAX];
  char szFinal[PATH_MAX];
};

// Opens "<path>.<pid>.tmp" for writing (owner read/write only). False when it cannot be created.
bool CreateReplacingFile(const char16_t* szPath, ReplacingFile* pFile);
// Closes the file and renames it over the final name (whatever was written).
void CloseReplacingFile(ReplacingFile* pFile);

}  // namespace safe_fs
