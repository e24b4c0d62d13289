#pragma once
// File and folder calls for a fault filter: async-signal-safe, allocation-free, on UTF-16
// paths (converted to UTF-8 on a fixed buffer; paths longer than PATH_MAX bytes fail).
#include <climits>
#include <cstddef>

namespace safe_fs {

enum class EntryKind { Missing, Folder, Other };

// What the path names (symbolic links followed).
EntryKind Probe(const char16_t* szPath);

// Creates one folder (mode 0777 before the umask). True when created; *pExisted tells
// whether the failure was an existing entry of that name.
bool MakeFolder(const char16_t* szPath, bool* pExisted);

// A new file that never takes the place of another: written under a private temporary name
// ("<name>.<pid>.tmp") in its folder and published, when closed, under its final name or,
// when that name is taken, under the name with "_2", "_3", ... before its extension. Two
// processes writing the same name each keep their own whole file, and a reader never sees a
// file being written. The folder is opened without following a symbolic link in its last
// component, and every later call works relative to that open folder.
struct NewFile {
  int nFolder = -1;
  int nFile = -1;
  char szFolder[PATH_MAX];  // the folder, UTF-8, ending in "/"
  char szName[NAME_MAX + 1];
  char szTemp[NAME_MAX + 1];
};

// Opens szFolder (which must end in "/") and creates the temporary file for szName in it
// (owner read/write only). False when the folder is a symbolic link, missing or unwritable.
bool CreateNewFile(const char16_t* szFolder, const char16_t* szName, NewFile* pFile);
// Closes the file and publishes it (see NewFile); szFinalPath (nCapacity bytes) receives the
// full UTF-8 path it got. False when it could not be published: the temporary file is removed.
bool PublishNewFile(NewFile* pFile, char* szFinalPath, std::size_t nCapacity);

}  // namespace safe_fs
