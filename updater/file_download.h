#pragma once
// One listed file brought into place, on the job's thread:
// - When a "sha256" is listed and the file in place already has it (and, with an update key,
//   the signature verifies), nothing is downloaded: the file counts as done.
// - A temporary file left by an earlier, cut attempt is resumed with a range request when it
//   provably belongs to the same file: its resume note names the same "sha256" as the list
//   does, or, when none is listed, the same address and the server's ETag or Last-Modified of
//   then, which the request sends as If-Range. A server that answers the whole file instead is
//   read from the start. Anything else starts over.
// - Only a reply with status 2xx is the file; redirections are not followed. A body whose end
//   cannot be told from a cut connection (no Content-Length, not chunked, HTTP/1.x) is taken
//   only when a "sha256" or a signature (update key set) proves it whole.
// - The complete file, resumed or not, is checked whole (file_verifier.h) before one rename puts
//   it in place (download_target.h).
// - A transfer that gets no connection for 60 s, or receives nothing for 60 s, fails.
// - A cut connection keeps the temporary file for the next attempt when the server offered
//   ranges and the file can be recognised again; every other failure removes it.
#include <curl/curl.h>

#include <string>

#include "shared/version_check.h"
#include "updater/update_events.h"
#include "updater/update_outcome.h"

struct FileProof {
  std::string strUpdateKey;  // base64 Ed25519 public key, or empty
  std::string strVersion;    // the announced version, which every signature covers
};

// Brings `info` into place below `programDir`. The result's failure is None when the file is
// in place (downloaded or already there).
UpdateResult FetchFile(const std::string& programDir, const UpdateFileInfo& info,
                       const FileProof& proof, IUpdateJobEvents& events);

// The whole percentage dlnow of dltotal, truncated toward zero and at most 100; -1 when
// either amount is not above 0 (no length announced, nothing received yet).
int ProgressPercent(curl_off_t dltotal, curl_off_t dlnow);
