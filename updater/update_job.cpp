/*
 * Runs an update on a thread of its own. Start launches Run, which reads the list, checks the
 * version, the entries and the folders, and only then fetches each file through FetchFile.
 * ReadList stores the announced version in m_strVersion, which the checks, the download proof and
 * the final result read later. Each step returns an UpdateResult, and anything but None ends the
 * run, which is logged and then reported.
 */
#include "updater/update_job.h"

#include <curl/curl.h>
#include <sys/types.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "shared/http_client.h"
#include "shared/log.h"
#include "updater/download_target.h"
#include "updater/file_download.h"

namespace {

// Splits at dots into at most four parts of 1 to 5 digits, so each part fits a long and unfilled
// parts stay 0: "1.2" gives {1,2,0,0}, while "1..2", "1.a" and a fifth part all fail.
bool ParseVersion(const std::string& text, std::array<long, 4>& parts) {
  parts = {};
  size_t index = 0, start = 0;
  while (true) {
    if (index >= parts.size()) return false;
    const size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    parts[index++] = std::strtol(part.c_str(), nullptr, 10);
    if (dot == std::string::npos) return true;
    start = dot + 1;
  }
}

UpdateResult Failure(UpdateFailure failure, std::string detail, long status = 0) {
  UpdateResult result;
  result.failure = failure;
  result.strDetail = std::move(detail);
  result.nHttpStatus = status;
  return result;
}

}  // namespace

bool CompareVersions(const std::string& a, const std::string& b, int& order) {
  std::array<long, 4> x{}, y{};
  if (!ParseVersion(a, x) || !ParseVersion(b, y)) return false;
  // std::array compares part by part, so "1.2" against "1.10" compares {1,2,0,0} with {1,10,0,0}
  // and gives -1.
  order = x < y ? -1 : x > y ? 1 : 0;
  return true;
}

bool IsDownloadAddress(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* scheme = nullptr;
  // No scheme is guessed, so an address without one, such as "host/file", does not parse and is
  // refused.
  if (!parsed || url.empty() || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
    return false;
  const std::string text = scheme;
  curl_free(scheme);
  return text == "http" || text == "https";
}

CUpdateJob::CUpdateJob(UpdateJobSettings settings, IUpdateJobEvents& events)
    : m_settings(std::move(settings)), m_events(events) {}

CUpdateJob::~CUpdateJob() { Wait(); }

bool CUpdateJob::Start() {
  try {
    m_thread = std::thread([this] {
      UpdateResult result = Run();
      // Set even on failure, so the result carries the version ReadList read, or stays empty when
      // it failed before reading one.
      result.strVersion = m_strVersion;
      LogUpdateEnd(result);
      m_events.OnJobEnded(result);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CUpdateJob::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

UpdateResult CUpdateJob::ReadList(std::vector<UpdateFileInfo>& files) {
  CHttpClient client;
  const std::u16string reply = client.HttpPost(m_settings.strCheckUrl);
  const std::string address = "address=" + LoggableUrl(m_settings.strCheckUrl);
  // Status 0 means no status came; the empty-reply check below then catches a failed exchange.
  if (client.m_nStatus != 0 && (client.m_nStatus < 200 || client.m_nStatus > 299))
    return Failure(UpdateFailure::ListUnavailable, address, client.m_nStatus);
  if (reply.empty()) return Failure(UpdateFailure::ListUnavailable, address + " reply=none");
  // Read before the file list is checked, so even a reply that lists no files is logged with its
  // version.
  m_strVersion = AnnouncedVersion(reply);
  if (!ReadUpdateFileList(reply, files))
    return Failure(UpdateFailure::ListUnavailable, address + " reply=no-files");
  LogInfo("update-list", address + " version=" + m_strVersion +
                             " files=" + std::to_string(files.size()));
  return {};
}

UpdateResult CUpdateJob::CheckEntries(const std::vector<UpdateFileInfo>& files) const {
  if (!m_settings.strUpdateKey.empty() && !m_settings.strOwnVersion.empty()) {
    int order = 0;
    // An equal version is accepted; an unreadable one is refused just like a lower one.
    if (!CompareVersions(m_strVersion, m_settings.strOwnVersion, order) || order < 0)
      return Failure(UpdateFailure::VersionRefused, "own=" + m_settings.strOwnVersion);
  }
  std::set<std::pair<dev_t, ino_t>> checked;
  for (const UpdateFileInfo& info : files) {
    CDownloadTarget target;
    if (!target.Open(m_settings.strProgramDir, info.strName) || !IsDownloadAddress(info.strUrl))
      return Failure(UpdateFailure::UnusableEntry,
                     "file=" + info.strName + " url=" + LoggableUrl(info.strUrl));
    std::pair<dev_t, ino_t> folder;
    // Folders are keyed by device and inode, so each is tested once however many entries share it.
    if (!target.FolderId(folder.first, folder.second) || !checked.insert(folder).second) continue;
    if (!target.CanCreateFiles())
      return Failure(UpdateFailure::FolderNotWritable,
                     "file=" + info.strName + " folder=" + m_settings.strProgramDir);
  }
  return {};
}

UpdateResult CUpdateJob::Run() {
  std::vector<UpdateFileInfo> files;
  UpdateResult result = ReadList(files);
  if (result.failure == UpdateFailure::None) result = CheckEntries(files);
  if (result.failure != UpdateFailure::None) return result;
  // Reported only after every check has passed, so the window learns the count only for a usable
  // list.
  m_events.OnListRead(static_cast<int>(files.size()));
  const FileProof proof{m_settings.strUpdateKey, m_strVersion};
  for (size_t i = 0; i < files.size(); ++i) {
    // i is the number of files already in place; a cancel after the second file logs files_done=2.
    if (m_events.IsCancelled()) return Failure(UpdateFailure::Cancelled, "files_done=" + std::to_string(i));
    m_events.OnFileStarted(static_cast<int>(i + 1));
    result = FetchFile(m_settings.strProgramDir, files[i], proof, m_events);
    if (result.failure != UpdateFailure::None) return result;
  }
  return {};
}
