/*
 * Sends a multipart form POST with libcurl. Each text field becomes a part, then the file is
 * attached under fileField with its own file name and an octet-stream type. Every setup step
 * chains into one ok flag, so the first failure skips the rest and yields one generic error. The
 * exchange follows ApplyExchangeRules plus a connect limit, and keeps only the start of the reply.
 */
#include "shared/form_upload.h"

#include <curl/curl.h>

#include <memory>

#include "shared/curl_exchange.h"

namespace {

constexpr std::size_t kMaxReply = 4096;
constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Always reports the whole chunk as taken, since returning less would make libcurl abort. With
// 4000 bytes kept and a 200-byte chunk, 96 are appended and 200 returned.
std::size_t KeepReply(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  if (reply->size() < kMaxReply) reply->append(data, std::min(n, kMaxReply - reply->size()));
  return n;
}

}  // namespace

FormUploadResult PostForm(const FormUpload& upload) {
  FormUploadResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "no transfer handle";
    return result;
  }
  CURL* h = easy.get();
  // Declared after the easy handle, so the mime structure is freed first.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
  bool ok = mime != nullptr;
  for (const auto& [name, value] : upload.fields) {
    curl_mimepart* part = ok ? curl_mime_addpart(mime.get()) : nullptr;
    ok = part && curl_mime_name(part, name.c_str()) == CURLE_OK &&
         curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
  }
  curl_mimepart* file = ok ? curl_mime_addpart(mime.get()) : nullptr;
  ok = file && curl_mime_name(file, upload.fileField.c_str()) == CURLE_OK &&
       curl_mime_filedata(file, upload.filePath.c_str()) == CURLE_OK &&
       curl_mime_filename(file, upload.fileName.c_str()) == CURLE_OK &&
       curl_mime_type(file, "application/octet-stream") == CURLE_OK;
  // Starts empty, so an error without text from libcurl falls back to curl_easy_strerror.
  char errorText[CURL_ERROR_SIZE] = "";
  ok = ok && curl_easy_setopt(h, CURLOPT_URL, upload.url.c_str()) == CURLE_OK &&
       ApplyExchangeRules(h, kStallSeconds, upload.cancel) &&
       curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get()) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &KeepReply) == CURLE_OK &&
       curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.reply) == CURLE_OK;
  if (!ok) {
    result.error = "request could not be built";
    return result;
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // A failed transfer drops any partial reply.
    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    result.reply.clear();
    return result;
  }
  // Only a completed transfer reaches here; status holds the server's HTTP response code, whatever
  // it is.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}
