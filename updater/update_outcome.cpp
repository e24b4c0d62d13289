/*
 * Turns an UpdateResult into words. Reason picks the window sentence for each failure,
 * FailureMessage adds what happens next, and FailureKey gives the log word. LogUpdateEnd joins the
 * key, version, detail and message into one log line whose level follows the outcome.
 */
#include "updater/update_outcome.h"

#include "shared/log.h"
#include "shared/text_encoding.h"

namespace {

// What happens after every failure but a client that cannot be started.
constexpr char16_t kGoesOn[] = u"将继续使用当前版本。";

std::u16string Reason(const UpdateResult& result) {
  switch (result.failure) {
    case UpdateFailure::None: return u"";
    case UpdateFailure::ListUnavailable:
      // The status number is shown only when the list request got one; otherwise a sentence
      // without a number is used.
      return result.nHttpStatus != 0
                 ? u"无法获取更新列表（服务器返回 " +
                       Utf8ToWide(std::to_string(result.nHttpStatus)) + u"）。"
                 : u"无法从服务器获取更新列表。";
    case UpdateFailure::VersionRefused: return u"服务器提供的版本低于当前版本，已拒绝。";
    case UpdateFailure::UnusableEntry: return u"更新列表中有无效的文件名或下载地址。";
    case UpdateFailure::FolderNotWritable: return u"程序文件夹不可写入，请用有权限的账户更新。";
    case UpdateFailure::HttpStatus:
      return u"下载更新文件失败（服务器返回 " +
             Utf8ToWide(std::to_string(result.nHttpStatus)) + u"）。";
    case UpdateFailure::ConnectionFailed: return u"下载更新文件时网络连接失败或中断。";
    case UpdateFailure::NotProvenWhole: return u"下载的文件无法确认完整，已丢弃。";
    case UpdateFailure::ChecksumMismatch: return u"下载的文件校验失败，已丢弃。";
    case UpdateFailure::SignatureInvalid: return u"更新文件的签名无效，已拒绝安装。";
    case UpdateFailure::DiskFull: return u"磁盘空间不足，无法保存更新文件。";
    case UpdateFailure::WriteFailed: return u"无法写入更新文件。";
    case UpdateFailure::SwapFailed: return u"无法替换程序文件。";
    case UpdateFailure::ClientNotStarted: return u"无法启动 Vemlo 客户端，请重新安装程序。";
    case UpdateFailure::Cancelled: return u"更新已取消。";
    case UpdateFailure::NoDisplay: return u"无法打开更新窗口。";
  }
  // Reached only for a value outside the enumerators, which gets no sentence.
  return u"";
}

}  // namespace

std::u16string FailureMessage(const UpdateResult& result) {
  // Success has no sentence, so neither the window nor the log shows the going-on text for it.
  if (result.failure == UpdateFailure::None) return {};
  const std::u16string reason = Reason(result);
  // These two failures mean the client is not started afterwards, so the sentence about going on
  // with the current version would be untrue; every other failure gets it appended.
  const bool clientStarts = result.failure != UpdateFailure::ClientNotStarted &&
                            result.failure != UpdateFailure::NoDisplay;
  return clientStarts ? reason + kGoesOn : reason;
}

const char* FailureKey(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::None: return "none";
    case UpdateFailure::ListUnavailable: return "list-unavailable";
    case UpdateFailure::VersionRefused: return "version-refused";
    case UpdateFailure::UnusableEntry: return "unusable-entry";
    case UpdateFailure::FolderNotWritable: return "folder-not-writable";
    case UpdateFailure::HttpStatus: return "http-status";
    case UpdateFailure::ConnectionFailed: return "connection-failed";
    case UpdateFailure::NotProvenWhole: return "not-proven-whole";
    case UpdateFailure::ChecksumMismatch: return "checksum-mismatch";
    case UpdateFailure::SignatureInvalid: return "signature-invalid";
    case UpdateFailure::DiskFull: return "disk-full";
    case UpdateFailure::WriteFailed: return "write-failed";
    case UpdateFailure::SwapFailed: return "swap-failed";
    case UpdateFailure::ClientNotStarted: return "client-not-started";
    case UpdateFailure::Cancelled: return "cancelled";
    case UpdateFailure::NoDisplay: return "no-display";
  }
  // Fallback for a value outside the enumerators.
  return "none";
}

void LogUpdateEnd(const UpdateResult& result) {
  const std::string version = "version=" + result.strVersion;
  // Success logs only its version; no message or detail is added.
  if (result.failure == UpdateFailure::None) {
    LogInfo("update-done", version);
    return;
  }
  // For example, an HttpStatus end yields "reason=http-status version=... <detail>
  // message=<sentence>", with the sentence converted to UTF-8 for the log.
  std::string details = std::string("reason=") + FailureKey(result.failure) + " " + version;
  if (!result.strDetail.empty()) details += " " + result.strDetail;
  details += " message=" + WideToUtf8(FailureMessage(result));
  // A cancel is the user's choice, so it is logged as a warning rather than an error.
  if (result.failure == UpdateFailure::Cancelled) LogWarn("update-cancelled", details);
  else LogError("update-failed", details);
}
