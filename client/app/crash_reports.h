#pragma once
// Dumps left by earlier crashes: tidied at start and, when pelo.ini names a crash server
// ("crashurl" in [System]), sent to it.
//
// Each dump goes as one POST of multipart/form-data: the fields "prod", "ver" and "ptype"
// (taken from the dump's own annotations, so a dump from before an update names the version
// that crashed) and the file part "upload_file_minidump" (application/octet-stream, the dump's
// file name). A 2xx reply deletes the dump (the server has it); anything else keeps it for the
// next start. Oldest first, at most kMaxUploadsPerRun per run and kMaxUploadsPerHour in any
// hour (attempts are noted in the state file "crash-uploads"), so a crash loop, even one that
// restarts the client every few seconds, never becomes an upload loop.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMaxUploadsPerRun = 3;
inline constexpr int kMaxUploadsPerHour = 6;
inline constexpr std::uint64_t kMaxDumpBytes = 512ull * 1024 * 1024;

struct CrashReportSettings {
  std::vector<std::string> folders;  // dump folders, each ending in "/"
  std::string url;                   // the crash server; empty: nothing is sent
  std::string product;               // "prod" and "ver" for a dump that carries none
  std::string version;
  int maxDumps = 20;                 // dumps kept at most, all folders together
  std::uint64_t maxBytes = kMaxDumpBytes;  // their total size at most
  int maxUploads = kMaxUploadsPerRun;
  int maxUploadsPerHour = kMaxUploadsPerHour;
  std::string stateFolder;  // where the attempts are noted; empty: no hourly bound
};

// The settings of this program: the crash filter's folders, pelo.ini's server and limit.
CrashReportSettings CrashReportSettingsFromConfig();

// Removes what a dump writer killed mid-way left behind ("*.tmp" whose process is gone, or
// older than an hour), then the oldest dumps beyond the count and size limits.
void TidyCrashDumps(const CrashReportSettings& settings);

// Sends pending dumps, oldest first, up to settings.maxUploads; each result is logged. Returns
// how many the server took.
int UploadCrashDumps(const CrashReportSettings& settings, const std::atomic<bool>* cancel = nullptr);

// Tidies and uploads on a background thread, so that start-up never waits for either. At
// exit a transfer still running is abandoned and the thread joined.
void StartCrashReports();
