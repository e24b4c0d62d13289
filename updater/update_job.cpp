// The update job: fetch the list, download the files one after another (one thread and one
// fresh transfer handle per file), swap each in safely, start the client at the end.
//
// Where this goes beyond the plain exchange:
// - A reply with a status outside 200..299 is a failed download: redirections are not followed,
//   so such a body is never the file.
// - Only http and https URLs are fetched; any other scheme fails the download.
// - A transfer that receives nothing for 60 seconds fails, so a stalled server cannot hold the
//   updater forever.
// - A temporary file that cannot be created, a download that does not pass the checks of
//   file_verifier.h, and a final rename that fails are failed downloads: the updater ends and
//   the client is not started.
// - Progress is reported only when the whole percentage changes (at most 101 reports a file).
#include "updater/update_job.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os/shell_open.h"
#include "shared/config.h"
#include "shared/http_client.h"
#include "shared/text_encoding.h"
#include "shared/update_key.h"
#include "updater/download_target.h"
#include "updater/file_verifier.h"
#include "updater/update_wnd.h"

namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
// Large receive blocks: fewer writes and callbacks per file (libcurl's default is 16 KiB).
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr char kClientName[] = "VemloClient";
constexpr char kXdgOpen[] = "/usr/bin/xdg-open";

// Every this many bytes the disk starts writing what has come so far, while the download goes
// on, so the flush before the rename finds little left to write.
constexpr off_t kWritebackBytes = 8 << 20;

// The temporary file being written, -1 when no download writes. Download thread only.
int g_hDownloadFile = -1;
// Bytes written to it, and where the part not yet handed to the disk begins. Download thread only.
off_t g_nWritten = 0;
off_t g_nWritebackFrom = 0;
// The percentage last reported for the current file, -1 before the first. Download thread only.
int g_nLastPercent = -1;

bool Exists(const std::u16string& path) {
  struct stat st {};
  return stat(WideToUtf8(path).c_str(), &st) == 0;
}

void SetTransferOptions(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteDataCallback);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

// Runs the transfer into the open temporary file; true for a complete 2xx reply.
bool Transfer(CURL* curl, int fd) {
  g_hDownloadFile = fd;
  g_nWritten = g_nWritebackFrom = 0;
  g_nLastPercent = -1;
  const CURLcode result = curl_easy_perform(curl);
  g_hDownloadFile = -1;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return result == CURLE_OK && status >= 200 && status <= 299;
}

// The client looks for a process named "VemloUpdate" at its first step and ends when it finds
// one. The updater renames itself before it starts the client, so the client it starts never
// meets it, however long the updater takes to end.
void MarkUpdaterEnding() { prctl(PR_SET_NAME, "VemloUpdateEnd", 0, 0, 0); }

}  // namespace

void CUpdateWnd::StartUpdate() {
  CHttpClient client;
  const std::u16string reply = client.HttpPost(CheckVersionUrl(ReadLoginUrl()));
  if (reply.empty() || !ReadUpdateFileList(reply, m_vecFiles)) m_vecFiles.clear();
  m_strUpdateKey = WideToUtf8(ReadUpdateKey());
  g_nTotalFiles = static_cast<int>(m_vecFiles.size());
  UpdateCountLabel();
  if (g_nTotalFiles < 1) {
    PostQuitMessage(0);
    return;
  }
  StartDownloadThread(this);
}

void CUpdateWnd::OnFileDone() {
  ++g_nCurrentFile;
  if (g_bUpdateCancelled) {
    PostQuitMessage(0);
    return;
  }
  if (g_nCurrentFile <= g_nTotalFiles) {
    UpdateCountLabel();
    StartDownloadThread(this);
    return;
  }
  const std::u16string clientPath = GetModuleDir() + Utf8ToWide(kClientName);
  if (Exists(clientPath)) {
    MarkUpdaterEnding();
    ShellOpenWithFallback(clientPath);
  }
  PostQuitMessage(0);
}

void StartDownloadThread(CUpdateWnd* pWnd) {
  try {
    std::thread(DownloadThreadProc, pWnd).detach();
  } catch (const std::system_error&) {
    PostQuitMessage(0);  // no thread, no download: ends like a failed one
  }
}

int DownloadThreadProc(CUpdateWnd* pWnd) {
  if (!pWnd || g_nCurrentFile < 1 || g_nCurrentFile > static_cast<int>(pWnd->m_vecFiles.size()))
    return 0;
  DownloadFile(pWnd->m_vecFiles[g_nCurrentFile - 1], pWnd->GetHWND(), pWnd->m_strUpdateKey);
  return 0;
}

void DownloadFile(UpdateFileInfo info, HWND hWnd, const std::string& updateKey) {
  CURL* curl = curl_easy_init();
  CDownloadTarget target;
  const bool usable = curl && !info.strUrl.empty() &&
                      target.Open(WideToUtf8(GetModuleDir()), info.strName);
  const int fd = usable ? target.CreateTempFile() : -1;
  if (fd < 0) {
    if (curl) curl_easy_cleanup(curl);
    SendMessage(hWnd, WM_UPDATE_FAILED, 0, 0);
    return;
  }
  SetTransferOptions(curl, info.strUrl);
  bool done = Transfer(curl, fd);
  curl_easy_cleanup(curl);
  done = done && VerifyDownloadedFile(fd, info.strSha256, info.strSig, updateKey) &&
         target.CommitTempFile(fd);
  close(fd);
  if (!done) target.DiscardTempFile();
  SendMessage(hWnd, done ? WM_UPDATE_FILE_DONE : WM_UPDATE_FAILED, 0, 0);
}

size_t WriteDataCallback(char* data, size_t size, size_t count, void* /*userdata*/) {
  if (g_hDownloadFile < 0) return 0;
  const size_t total = size * count;
  size_t written = 0;
  while (written < total) {
    const ssize_t n = write(g_hDownloadFile, data + written, total - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  g_nWritten += static_cast<off_t>(written);
  if (g_nWritten - g_nWritebackFrom >= kWritebackBytes) {
    sync_file_range(g_hDownloadFile, g_nWritebackFrom, g_nWritten - g_nWritebackFrom,
                    SYNC_FILE_RANGE_WRITE);
    g_nWritebackFrom = g_nWritten;
  }
  return written;
}

int ProgressPercent(curl_off_t dltotal, curl_off_t dlnow) {
  if (dltotal <= 0 || dlnow <= 0) return -1;
  if (dlnow >= dltotal) return 100;
  return static_cast<int>(static_cast<__int128>(dlnow) * 100 / dltotal);  // below 100, truncated
}

int ProgressCallback(void* /*clientp*/, curl_off_t dltotal, curl_off_t dlnow,
                     curl_off_t /*ultotal*/, curl_off_t /*ulnow*/) {
  if (g_bUpdateCancelled) return 1;  // aborts the transfer
  const int percent = ProgressPercent(dltotal, dlnow);
  if (percent >= 0 && percent != g_nLastPercent && g_hUpdateWnd) {
    g_nLastPercent = percent;
    SendMessage(g_hUpdateWnd, WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent), 0);
  }
  return 0;
}

void ShellOpenWithFallback(const std::u16string& path) {
  const std::string trimmed = WideToUtf8(TrimRightCtl(TrimLeftCtl(path.c_str()).c_str()));
  if (ShellExecuteOpen(trimmed, {})) return;
  ShellExecuteOpen(kXdgOpen, {trimmed});
}
