/*
 * Finds the dump files left in the crash folders, deletes unfinished temporaries and the oldest
 * dumps beyond the count and size limits, and posts the rest to the configured server. ListFiles
 * and ListDumps gather the candidates, TidyCrashDumps prunes them, and UploadCrashDumps sends them
 * oldest first. RecentAttempts and NoteAttempts keep a rolling record of upload attempts in a
 * state file. StartCrashReports runs tidy and then upload on one static worker thread, whose
 * destructor cancels and joins it; tidying first means pruned dumps are never sent.
 */
#include "client/app/crash_reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <thread>

#include "client/app/crash_filter.h"
#include "client/app/dump_annotations.h"
#include "shared/config.h"
#include "shared/form_upload.h"
#include "shared/log.h"
#include "shared/product_version.h"
#include "shared/state_folder.h"

namespace {

// A ".tmp" older than this many seconds counts as abandoned, whatever its pid shows.
constexpr std::time_t kStaleTempSeconds = 3600;
// Width of the sliding window for the hourly upload bound; attempts older than this are dropped
// from the state file at its next write.
constexpr std::time_t kUploadWindowSeconds = 3600;
constexpr char kUploadsFile[] = "crash-uploads";

// One file found in a folder: modified orders the dumps, size feeds the byte limit, and Path joins
// folder (ending in "/") and name.
struct DumpEntry {
  std::string folder;
  std::string name;
  std::uint64_t size = 0;
  timespec modified{};
  std::string Path() const { return folder + name; }
};

// The text must be strictly longer than the ending, so a file named just ".dmp" or ".tmp" is not
// matched.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The regular files of a folder that belong to this user (opened without following a symbolic
// link), with their sizes. Other users' dumps are theirs to send: this user cannot read them
// (they are written owner-only) nor, in a shared sticky folder, remove them.
std::vector<DumpEntry> ListFiles(const std::string& folder) {
  std::vector<DumpEntry> entries;
  // O_NOFOLLOW refuses a folder that is a symbolic link; the descriptor then anchors fstatat, so
  // each name is checked inside that very folder.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* dir = fdopendir(fd);
  // On success the DIR owns fd and closedir closes it; only when fdopendir fails must fd be closed
  // here.
  if (!dir) {
    close(fd);
    return entries;
  }
  while (dirent* item = readdir(dir)) {
    struct stat info{};
    if (fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    entries.push_back({folder, item->d_name, static_cast<std::uint64_t>(info.st_size), info.st_mtim});
  }
  closedir(dir);
  return entries;
}

// Every dump of the folders, oldest first.
std::vector<DumpEntry> ListDumps(const CrashReportSettings& settings) {
  std::vector<DumpEntry> dumps;
  for (const std::string& folder : settings.folders) {
    for (DumpEntry& entry : ListFiles(folder)) {
      if (EndsWith(entry.name, ".dmp")) dumps.push_back(std::move(entry));
    }
  }
  // Files with the same modification time fall back to name order, so the order is the same on
  // every call.
  std::sort(dumps.begin(), dumps.end(), [](const DumpEntry& a, const DumpEntry& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
    return a.name < b.name;
  });
  return dumps;
}

// "<dump name>.<pid>.tmp": whether the writing process may still be at it.
bool TempStillWritten(const DumpEntry& entry) {
  if (std::time(nullptr) - entry.modified.tv_sec > kStaleTempSeconds) return false;
  // Drops ".tmp": for "a.dmp.4321.tmp" the stem is "a.dmp.4321", and the digits after its last dot
  // give pid 4321.
  const std::string stem = entry.name.substr(0, entry.name.size() - 4);
  const std::size_t dot = stem.rfind('.');
  // Rejects an empty or non-numeric pid and any of more than nine digits, which also keeps stol
  // within range.
  if (dot == std::string::npos || dot + 1 == stem.size() ||
      stem.find_first_not_of("0123456789", dot + 1) != std::string::npos || stem.size() - dot > 10) {
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(stem.substr(dot + 1)));
  // Signal 0 only probes: success, or EPERM (the process exists but belongs to someone else), both
  // mean the writer is alive.
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// The times (seconds since the epoch) of the upload attempts within the last hour, one a line
// in the state file; anything unreadable counts as no attempt.
std::vector<std::time_t> RecentAttempts(const std::string& stateFolder, std::time_t now) {
  std::vector<std::time_t> attempts;
  const std::string text = ReadStateFile(stateFolder, kUploadsFile);
  std::size_t at = 0;
  // A missing final newline still yields the last line, because find returns npos and min clamps
  // it to the size.
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // At most twelve digits, so stoll cannot overflow; a corrupt line is simply skipped.
    if (line.empty() || line.size() > 12 || line.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::time_t when = static_cast<std::time_t>(std::stoll(line));
    // Future stamps and those an hour or more old are not counted; with now=10000 the kept range
    // is 6401 to 10000.
    if (when <= now && now - when < kUploadWindowSeconds) attempts.push_back(when);
  }
  return attempts;
}

// Rewrites the whole file from the list, which holds only the last hour's attempts plus the new
// one, so the file stays small.
void NoteAttempts(const std::string& stateFolder, const std::vector<std::time_t>& attempts) {
  std::string text;
  for (std::time_t when : attempts) text += std::to_string(when) + "\n";
  if (!MakeStateFolder(stateFolder) || !WriteStateFile(stateFolder, kUploadsFile, text)) {
    LogWarn("crash-upload", "state file not written: " + stateFolder + "/" + kUploadsFile);
  }
}

// A failed unlink is logged but not retried; the file is met again at the next tidy.
void Remove(const DumpEntry& entry, const char* reason) {
  if (unlink(entry.Path().c_str()) == 0) {
    LogInfo("crash-dump-removed", "path=" + entry.Path() + " reason=" + reason);
  } else {
    LogWarn("crash-dump-removed", "path=" + entry.Path() + " reason=" + reason + " outcome=failed");
  }
}

}  // namespace

CrashReportSettings CrashReportSettingsFromConfig() {
  CrashReportSettings settings;
  settings.folders = CrashDumpFolders();
  settings.url = ReadCrashUrl();
  settings.product = kCrashProductName;
  settings.version = GetProductVersion();
  settings.maxDumps = ReadCrashDumpLimit();
  settings.stateFolder = StateFolder();
  return settings;
}

// Temporaries go first, then the count and size pruning, which looks only at ".dmp" files.
void TidyCrashDumps(const CrashReportSettings& settings) {
  for (const std::string& folder : settings.folders) {
    for (const DumpEntry& entry : ListFiles(folder)) {
      if (EndsWith(entry.name, ".tmp") && !TempStillWritten(entry)) Remove(entry, "unfinished");
    }
  }
  const std::vector<DumpEntry> dumps = ListDumps(settings);
  std::uint64_t total = 0;
  for (const DumpEntry& dump : dumps) total += dump.size;
  std::size_t count = dumps.size();
  // Oldest first: with 22 dumps and maxDumps 20, the two oldest go as "over-count", and removal
  // then goes on as "over-size" while the total still exceeds maxBytes.
  for (const DumpEntry& dump : dumps) {
    if (count <= static_cast<std::size_t>(std::max(settings.maxDumps, 0)) && total <= settings.maxBytes) break;
    Remove(dump, count > static_cast<std::size_t>(settings.maxDumps) ? "over-count" : "over-size");
    --count;
    total -= dump.size;
  }
}

int UploadCrashDumps(const CrashReportSettings& settings, const std::atomic<bool>* cancel) {
  if (settings.url.empty()) return 0;
  int sent = 0;
  int tried = 0;
  const std::time_t now = std::time(nullptr);
  std::vector<std::time_t> attempts;
  // Without a state folder there is no hourly bound, and attempts stays empty.
  if (!settings.stateFolder.empty()) attempts = RecentAttempts(settings.stateFolder, now);
  for (const DumpEntry& dump : ListDumps(settings)) {
    // tried counts attempts, not successes, so failed sends also use up the per-run allowance;
    // cancellation is checked before each dump.
    if (tried >= settings.maxUploads || (cancel && cancel->load())) break;
    if (!settings.stateFolder.empty()) {
      // Stops rather than skips: the later dumps would meet the same bound.
      if (static_cast<int>(attempts.size()) >= settings.maxUploadsPerHour) {
        LogInfo("crash-upload", "deferred=hourly-limit pending_from=" + dump.Path());
        break;
      }
      // The attempt is noted before the POST, so a crash during the upload still counts against
      // the hour.
      attempts.push_back(now);
      NoteAttempts(settings.stateFolder, attempts);
    }
    ++tried;
    std::map<std::string, std::string> annotations = ReadDumpAnnotations(dump.Path());
    // An annotation that is missing or empty falls back to the client's own value; "ptype"
    // defaults to "browser".
    const auto field = [&](const char* name, const std::string& fallback) {
      const auto found = annotations.find(name);
      return found != annotations.end() && !found->second.empty() ? found->second : fallback;
    };
    FormUpload upload;
    upload.url = settings.url;
    upload.fields = {{"prod", field("prod", settings.product)},
                     {"ver", field("ver", settings.version)},
                     {"ptype", field("ptype", "browser")}};
    upload.fileField = "upload_file_minidump";
    upload.filePath = dump.Path();
    upload.fileName = dump.name;
    upload.cancel = cancel;
    const FormUploadResult result = PostForm(upload);
    const std::string where = "path=" + dump.Path() + " server=" + LoggableUrl(settings.url);
    if (result.Succeeded()) {
      // Only the reply's first line, cut to 200 characters, goes to the log.
      std::string reply = result.reply.substr(0, result.reply.find_first_of("\r\n"));
      LogInfo("crash-upload", where + " status=" + std::to_string(result.status) + " reply=" + reply.substr(0, 200));
      if (unlink(dump.Path().c_str()) != 0) LogWarn("crash-upload", where + " outcome=sent-but-not-removed");
      ++sent;
    } else if (result.status != 0) {
      LogWarn("crash-upload", where + " status=" + std::to_string(result.status) + " outcome=kept");
    } else {
      LogWarn("crash-upload", where + " error=" + result.error + " outcome=kept");
    }
  }
  return sent;
}

void StartCrashReports() {
  // One worker per run. At exit the holder's destructor cancels a transfer in progress and
  // joins the worker before the rest of the program's static state goes.
  struct Worker {
    std::atomic<bool> cancel{false};
    std::thread thread;
    ~Worker() {
      cancel = true;
      if (thread.joinable()) thread.join();
    }
  };
  // Static, so its destructor runs at program exit; the lambda reaches it without a capture.
  static Worker worker;
  // The thread is never joined before exit, so once it has started every later call returns here.
  if (worker.thread.joinable()) return;
  worker.thread = std::thread([] {
    const CrashReportSettings settings = CrashReportSettingsFromConfig();
    TidyCrashDumps(settings);
    UploadCrashDumps(settings, &worker.cancel);
  });
}
