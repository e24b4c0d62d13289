#include "updater/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "shared/log.h"
#include "updater/download_target.h"
#include "updater/file_verifier.h"

namespace {

constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
// Large receive blocks: fewer writes and callbacks per file (libcurl's default is 16 KiB).
constexpr long kReceiveBufferBytes = 256 * 1024;
// Every this many bytes the disk starts writing what has come so far, while the download goes
// on, so the flush before the rename finds little left to write.
constexpr off_t kWritebackBytes = 8 << 20;

// What the headers of the reply being received say (the last reply's, after interim ones).
struct ReplyHeaders {
  bool bChunked = false;
  bool bAcceptRanges = false;
  std::string strEtag;
  std::string strLastModified;
  off_t nRangeStart = -1;  // Content-Range: bytes START-END/TOTAL
  off_t nRangeTotal = -1;
};

// One transfer and its callbacks' shared state. Download (job) thread only.
struct Transfer {
  CURL* curl = nullptr;
  int fd = -1;
  CDownloadTarget* target = nullptr;
  const UpdateFileInfo* info = nullptr;
  IUpdateJobEvents* events = nullptr;
  CSha256* hash = nullptr;  // null when no check needs the digest
  off_t nResumeFrom = 0;    // the file already holds this many bytes and they were asked after
  off_t nWritten = 0;       // bytes in the file
  off_t nWritebackFrom = 0;
  int nLastPercent = -1;
  bool bBodyStarted = false;
  bool bRefusedReply = false;  // a status or range the file cannot come from
  bool bNoteWritten = false;   // a later attempt may resume this file
  int nWriteErrno = 0;
  ReplyHeaders headers;
};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool ParseOffset(const std::string& text, off_t& value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<off_t>(std::stoll(text));
  return true;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->headers = ReplyHeaders{};
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  const std::string name = Lowered(Trimmed(line.substr(0, colon)));
  const std::string value = Trimmed(line.substr(colon + 1));
  if (name == "transfer-encoding") {
    t->headers.bChunked = Lowered(value).find("chunked") != std::string::npos;
  } else if (name == "accept-ranges") {
    t->headers.bAcceptRanges = Lowered(value) == "bytes";
  } else if (name == "etag") {
    t->headers.strEtag = value;
  } else if (name == "last-modified") {
    t->headers.strLastModified = value;
  } else if (name == "content-range" && Lowered(value).rfind("bytes ", 0) == 0) {
    const size_t dash = value.find('-'), slash = value.find('/');
    off_t start = 0, total = 0;
    if (dash != std::string::npos && slash != std::string::npos &&
        ParseOffset(value.substr(6, dash - 6), start) && ParseOffset(value.substr(slash + 1), total)) {
      t->headers.nRangeStart = start;
      t->headers.nRangeTotal = total;
    }
  }
  return n;
}

// The resume note: "key=value" lines.
std::map<std::string, std::string> ParseNote(const std::string& text) {
  std::map<std::string, std::string> note;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) note[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return note;
}

bool NoControl(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// Records how a later attempt can recognise this file, when the server offers ranges and
// something identifies the file; otherwise makes sure no note is left.
void WriteNote(Transfer& t, long status) {
  const ReplyHeaders& h = t.headers;
  const std::string& sha = t.info->strSha256;
  const bool ranges = h.bAcceptRanges || status == 206;
  const bool known = !sha.empty() || !h.strEtag.empty() || !h.strLastModified.empty();
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const off_t size = h.nRangeTotal >= 0 ? h.nRangeTotal : length >= 0 ? t.nResumeFrom + length : -1;
  if (!ranges || !known || size < 0 ||
      !NoControl(t.info->strUrl + h.strEtag + h.strLastModified + sha)) {
    t.target->RemoveResumeNote();
    return;
  }
  const std::string text = "url=" + t.info->strUrl + "\nsha256=" + Lowered(sha) + "\netag=" +
                           h.strEtag + "\nlast-modified=" + h.strLastModified +
                           "\nsize=" + std::to_string(size) + "\n";
  t.bNoteWritten = t.target->WriteResumeNote(text);
}

// The first body bytes (or the end of a reply without body): is this reply the file, and
// where does it go? False refuses it.
bool StartBody(Transfer& t) {
  t.bBodyStarted = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return false;
  if (status == 206) {
    // Only the range that was asked for.
    if (t.nResumeFrom == 0 || t.headers.nRangeStart != t.nResumeFrom) return false;
  } else if (t.nResumeFrom > 0) {
    // The server sends the whole file: start from its beginning.
    if (ftruncate(t.fd, 0) != 0 || lseek(t.fd, 0, SEEK_SET) != 0) {
      t.nWriteErrno = errno;
      return false;
    }
    if (t.hash) t.hash->Reset();
    t.nResumeFrom = t.nWritten = t.nWritebackFrom = 0;
  }
  WriteNote(t, status);
  return true;
}

size_t WriteDataCallback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->bBodyStarted && !StartBody(*t)) {
    t->bRefusedReply = t->nWriteErrno == 0;
    return 0;  // aborts the transfer
  }
  const size_t total = size * count;
  size_t written = 0;
  while (written < total) {
    const ssize_t n = write(t->fd, data + written, total - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      t->nWriteErrno = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (t->hash) t->hash->Update(data, written);
  t->nWritten += static_cast<off_t>(written);
  if (t->nWritten - t->nWritebackFrom >= kWritebackBytes) {
    sync_file_range(t->fd, t->nWritebackFrom, t->nWritten - t->nWritebackFrom,
                    SYNC_FILE_RANGE_WRITE);
    t->nWritebackFrom = t->nWritten;
  }
  return written;
}

int ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->events->IsCancelled()) return 1;  // aborts the transfer
  const int percent = ProgressPercent(dltotal > 0 ? dltotal + t->nResumeFrom : 0,
                                      dlnow + t->nResumeFrom);
  if (percent >= 0 && percent != t->nLastPercent) {
    t->nLastPercent = percent;
    t->events->OnProgress(percent);
  }
  return 0;
}

UpdateResult Failed(UpdateFailure failure, const UpdateFileInfo& info, std::string detail = {},
                    long status = 0) {
  UpdateResult result;
  result.failure = failure;
  result.nHttpStatus = status;
  result.strDetail = "file=" + info.strName + " url=" + LoggableUrl(info.strUrl);
  if (status != 0) result.strDetail += " status=" + std::to_string(status);
  if (!detail.empty()) result.strDetail += " " + detail;
  return result;
}

UpdateFailure FromErrno(int error) {
  return error == ENOSPC || error == EDQUOT ? UpdateFailure::DiskFull : UpdateFailure::WriteFailed;
}

// What the file's digest fails of the listed proof: its "sha256", then with a key its signature.
UpdateFailure ProofFailure(const std::string& digest, const UpdateFileInfo& info,
                           const FileProof& proof) {
  if (!info.strSha256.empty() && !Sha256Matches(digest, info.strSha256))
    return UpdateFailure::ChecksumMismatch;
  if (!proof.strUpdateKey.empty() &&
      !SignatureValid(SignedMessage(proof.strVersion, info.strName, digest), info.strSig,
                      proof.strUpdateKey))
    return UpdateFailure::SignatureInvalid;
  return UpdateFailure::None;
}

// True when the file in place already is the listed one.
bool AlreadyInPlace(const CDownloadTarget& target, const UpdateFileInfo& info,
                    const FileProof& proof) {
  if (info.strSha256.empty()) return false;
  const int fd = target.OpenFinalFile();
  if (fd < 0) return false;
  struct stat st {};
  CSha256 hash;
  const bool read = fstat(fd, &st) == 0 && hash.UpdateFromFile(fd, st.st_size);
  close(fd);
  if (!read) return false;
  return ProofFailure(hash.FinalHex(), info, proof) == UpdateFailure::None;
}

// Opens the temporary file: the partial file of an earlier attempt when it can be resumed
// (`resumeFrom` its size, `ifRange` the validator to send), else a fresh one.
int OpenTemp(CDownloadTarget& target, const UpdateFileInfo& info, off_t& resumeFrom,
             std::string& ifRange) {
  resumeFrom = 0;
  off_t size = 0;
  const int partial = target.OpenPartialFile(size);
  if (partial >= 0) {
    auto note = ParseNote(target.ReadResumeNote());
    off_t whole = -1;
    const bool sized = ParseOffset(note["size"], whole) && size > 0 && size < whole;
    bool same = false;
    if (!info.strSha256.empty()) {
      same = note["sha256"] == Lowered(info.strSha256);
    } else if (note["url"] == info.strUrl) {
      // A weak ETag cannot be used in If-Range; a date can.
      const std::string& etag = note["etag"];
      ifRange = !etag.empty() && etag.rfind("W/", 0) != 0 ? etag : note["last-modified"];
      same = !ifRange.empty();
    }
    if (sized && same && lseek(partial, size, SEEK_SET) == size) {
      resumeFrom = size;
      return partial;
    }
    close(partial);
    ifRange.clear();
  }
  return target.CreateTempFile();
}

void SetTransferOptions(Transfer& t, curl_slist* headers) {
  CURL* curl = t.curl;
  curl_easy_setopt(curl, CURLOPT_URL, t.info->strUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteDataCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (t.nResumeFrom > 0) {
    const std::string range = std::to_string(t.nResumeFrom) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  }
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

// How a finished transfer ended; None when the file is complete in the temporary file.
UpdateResult TransferOutcome(Transfer& t, CURLcode code, const FileProof& proof) {
  const UpdateFileInfo& info = *t.info;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && !t.bBodyStarted && !StartBody(t)) {
    return t.nWriteErrno ? Failed(FromErrno(t.nWriteErrno), info, std::strerror(t.nWriteErrno))
                         : Failed(UpdateFailure::HttpStatus, info, {}, status);
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return Failed(UpdateFailure::Cancelled, info);
  if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_WRITE_ERROR && t.bRefusedReply))
    return Failed(UpdateFailure::HttpStatus, info, {}, status);
  if (code == CURLE_WRITE_ERROR && t.nWriteErrno != 0)
    return Failed(FromErrno(t.nWriteErrno), info, std::strerror(t.nWriteErrno));
  if (code != CURLE_OK) {
    return Failed(UpdateFailure::ConnectionFailed, info,
                  std::string("error=\"") + curl_easy_strerror(code) +
                      "\" received=" + std::to_string(t.nWritten));
  }
  curl_off_t length = -1;
  long httpVersion = 0;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(t.curl, CURLINFO_HTTP_VERSION, &httpVersion);
  const bool framed = length >= 0 || t.headers.bChunked ||
                      (httpVersion != CURL_HTTP_VERSION_1_0 && httpVersion != CURL_HTTP_VERSION_1_1);
  if (!framed && info.strSha256.empty() && proof.strUpdateKey.empty())
    return Failed(UpdateFailure::NotProvenWhole, info, "received=" + std::to_string(t.nWritten));
  if (t.headers.nRangeTotal >= 0 && t.nWritten != t.headers.nRangeTotal) {
    return Failed(UpdateFailure::NotProvenWhole, info,
                  "received=" + std::to_string(t.nWritten) +
                      " total=" + std::to_string(t.headers.nRangeTotal));
  }
  return {};
}

}  // namespace

int ProgressPercent(curl_off_t dltotal, curl_off_t dlnow) {
  if (dltotal <= 0 || dlnow <= 0) return -1;
  if (dlnow >= dltotal) return 100;
  return static_cast<int>(static_cast<__int128>(dlnow) * 100 / dltotal);  // below 100, truncated
}

UpdateResult FetchFile(const std::string& programDir, const UpdateFileInfo& info,
                       const FileProof& proof, IUpdateJobEvents& events) {
  CDownloadTarget target;
  if (!target.Open(programDir, info.strName)) return Failed(UpdateFailure::UnusableEntry, info);
  if (AlreadyInPlace(target, info, proof)) {
    target.DiscardTempFile();
    LogInfo("file-in-place", "file=" + info.strName);
    return {};
  }

  off_t resumeFrom = 0;
  std::string ifRange;
  const int fd = OpenTemp(target, info, resumeFrom, ifRange);
  if (fd < 0) return Failed(FromErrno(errno), info, std::strerror(errno));

  const bool needDigest = !info.strSha256.empty() || !proof.strUpdateKey.empty();
  CSha256 hash;
  Transfer t;
  t.fd = fd;
  t.target = &target;
  t.info = &info;
  t.events = &events;
  t.hash = needDigest ? &hash : nullptr;
  t.nResumeFrom = t.nWritten = t.nWritebackFrom = resumeFrom;
  if (resumeFrom > 0) {
    LogInfo("download-resume", "file=" + info.strName + " from=" + std::to_string(resumeFrom));
    if (t.hash && !hash.UpdateFromFile(fd, resumeFrom)) {
      close(fd);
      target.DiscardTempFile();
      return Failed(UpdateFailure::WriteFailed, info, "partial file unreadable");
    }
  }

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!ifRange.empty()) headers.reset(curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str()));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    close(fd);
    return Failed(UpdateFailure::WriteFailed, info, "no transfer handle");
  }
  t.curl = curl.get();
  SetTransferOptions(t, headers.get());
  const CURLcode code = curl_easy_perform(t.curl);
  UpdateResult result = TransferOutcome(t, code, proof);

  if (result.failure == UpdateFailure::None) {
    const std::string digest = t.hash ? hash.FinalHex() : std::string();
    if (const UpdateFailure proofFailure = ProofFailure(digest, info, proof);
        proofFailure != UpdateFailure::None) {
      result = Failed(proofFailure, info, "sha256=" + digest);
    } else if (!target.CommitTempFile(fd)) {
      const int error = errno;
      result = Failed(error == ENOSPC || error == EDQUOT ? UpdateFailure::DiskFull
                                                         : UpdateFailure::SwapFailed,
                      info, std::strerror(error));
    }
  }
  close(fd);
  // A cut transfer (or a cancel) keeps what came for the next attempt when it can be resumed.
  const bool keep = (result.failure == UpdateFailure::ConnectionFailed ||
                     result.failure == UpdateFailure::Cancelled) &&
                    t.bNoteWritten && t.nWritten > 0;
  if (result.failure != UpdateFailure::None && !keep) target.DiscardTempFile();
  return result;
}
