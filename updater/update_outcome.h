#pragma once
// How an update run ends, and what the user and the log are told about it.
#include <string>

enum class UpdateFailure {
  None,                // every file is in place
  ListUnavailable,     // no usable reply to the version-check request
  VersionRefused,      // with an update key: the announced version is below this installation's
  UnusableEntry,       // a listed name or address that may not be used
  FolderNotWritable,   // a target folder where files cannot be created or replaced
  HttpStatus,          // a download answered with a status outside 2xx
  ConnectionFailed,    // no connection, or the connection was lost part-way
  NotProvenWhole,      // a body without length or chunks and nothing that proves it complete
  ChecksumMismatch,    // the listed "sha256" does not match
  SignatureInvalid,    // with an update key: the signature is missing or wrong
  DiskFull,            // no room left for the downloaded file
  WriteFailed,         // the temporary file could not be created or written
  SwapFailed,          // the complete file could not be renamed over the old one
  ClientNotStarted,    // the client program could not be started afterwards
  Cancelled,           // the user closed the window
  NoDisplay,           // the window could not be opened
};

struct UpdateResult {
  UpdateFailure failure = UpdateFailure::None;
  std::string strDetail;   // technical detail for the log line (file, address, status, error)
  std::string strVersion;  // the version the server announced; empty when unknown
  long nHttpStatus = 0;    // with HttpStatus (and ListUnavailable when a status came)
};

// The short Chinese sentence shown in the window: what failed and what happens now.
std::u16string FailureMessage(const UpdateResult& result);
// A fixed lower-case word for the log line ("http-status", "disk-full", ...).
const char* FailureKey(UpdateFailure failure);
// Writes the run's one log line for its end (info for success, warn for a cancel, else error).
void LogUpdateEnd(const UpdateResult& result);
