#pragma once
// The update job: asks the server for the list of files, checks the list and every target
// folder before anything is fetched, then brings the files into place one after another
// (file_download.h). It runs on one thread of its own and reports through IUpdateJobEvents;
// it never touches a window. Its end is logged (one line) before it is reported.
//
// Before the first download, in this order, each failure ending the job with nothing fetched:
// - the version-check reply: a failed exchange, a status outside 2xx, a reply that is not
//   JSON or lists no files (ListUnavailable);
// - with an update key: an announced version that cannot be read or is below this
//   installation's product version (VersionRefused);
// - every entry: a usable name (download_target.h) and an address with the scheme http or
//   https (UnusableEntry);
// - every target folder: a file can be created there (FolderNotWritable).
// Then each file in list order; the first failure ends the job. Files already in place stay.
#include <string>
#include <thread>
#include <vector>

#include "shared/version_check.h"
#include "updater/update_events.h"

struct UpdateJobSettings {
  std::string strProgramDir;  // ends in "/"
  std::string strCheckUrl;    // the version-check address
  std::string strUpdateKey;   // base64 Ed25519 public key, or empty
  std::string strOwnVersion;  // this installation's product version, or empty
};

class CUpdateJob {
 public:
  // `events` must outlive the job.
  CUpdateJob(UpdateJobSettings settings, IUpdateJobEvents& events);
  ~CUpdateJob();  // waits for the thread
  CUpdateJob(const CUpdateJob&) = delete;
  CUpdateJob& operator=(const CUpdateJob&) = delete;

  // Starts the job's thread; false when it cannot be started (nothing was done).
  bool Start();
  // Waits until the job has ended (after OnJobEnded).
  void Wait();

 private:
  UpdateResult Run();
  UpdateResult ReadList(std::vector<UpdateFileInfo>& files);
  UpdateResult CheckEntries(const std::vector<UpdateFileInfo>& files) const;

  UpdateJobSettings m_settings;
  IUpdateJobEvents& m_events;
  std::string m_strVersion;  // announced by the server; written before the downloads begin
  std::thread m_thread;
};

// Orders two versions of up to four dot-separated whole numbers ("1.0.0.2"; missing parts
// count as 0): -1, 0 or 1 in `order`. False when either is not such a version.
bool CompareVersions(const std::string& a, const std::string& b, int& order);

// True for an absolute http or https address (no scheme is guessed).
bool IsDownloadAddress(const std::string& url);
