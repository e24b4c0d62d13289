// CHttpClient::HttpPost over libcurl: one easy handle per exchange, nothing kept between calls.
//
// On the wire:
// - POST, HTTP/1.1, body = UTF-8 of m_strPostData with its terminating zero byte (so empty form
//   data is one zero byte, Content-Length 1).
// - Fixed headers in this order: Content-Type, Connection, Cache-Control, Accept-Language, Accept.
//   The request first gets "Content-Type: text/html; charset=utf-8" and is then sent with
//   "Content-Type: application/x-www-form-urlencoded"; the content type given with the send
//   replaces the earlier one in its place, so exactly one Content-Type line goes out, first of
//   the fixed headers, carrying the form type. Host and Content-Length are libcurl's; no agent
//   line is sent (libcurl announces none by default) and "Expect: 100-continue" is suppressed.
// - Redirects are not followed and the status is not examined: any reply's own body is returned.
// - Only http and https are spoken; an https URL uses TLS with certificate and host name
//   verification against the system's CA store. A URL without a scheme, or with another scheme,
//   fails.
// - The URL's bytes outside ASCII (UTF-8 from the callers) travel percent-encoded; a URL with
//   a blank in it fails.
// - Proxies come from the usual environment variables (http_proxy, https_proxy, no_proxy).
// - Time limits: the whole exchange (connect, send, reply) ends as failed after
//   kExchangeSeconds, and a reply that stalls for 30 s fails sooner, so a server that is silent
//   or trickles its reply holds the caller for a bounded time only. A caller may also end an
//   exchange early through m_pCancel (checked by libcurl about once a second and on every
//   chunk of data).
// - The reply must fit a 102,400-byte buffer together with a terminating zero byte: a body of
//   more than 102,399 bytes ends the exchange as failed (empty result), so a cut-off reply is
//   never half-read. The reply text is the part before the body's first zero byte.
#include "shared/curl_exchange.h"
#include "shared/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "shared/text_encoding.h"

namespace {

constexpr size_t kReplyBufferSize = 102400;
constexpr long kExchangeSeconds = 10;
constexpr size_t kMaxReplyBody = kReplyBufferSize - 1;  // room for the terminating zero byte

// The effective content type takes the place of the one added first (see the comment above).
constexpr const char* kRequestHeaders[] = {
    "Content-Type: application/x-www-form-urlencoded",
    "Connection: keep-alive",
    "Cache-Control: max-age=0",
    "Accept-Language: zh-CN,zh;q=0.8",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Expect:",
};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct ArrayDeleter {
  void operator()(char* p) const { delete[] p; }
};
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct ReplyBuffer {
  std::string bytes;
  bool overflow = false;
};

size_t AppendReply(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<ReplyBuffer*>(user);
  const size_t n = size * count;
  if (n > kMaxReplyBody - reply->bytes.size()) {
    reply->overflow = true;
    return 0;  // a short count aborts the transfer with a write error
  }
  reply->bytes.append(data, n);
  return n;
}

// UTF-8 -> UTF-16 -> locale character set -> UTF-16; what the locale lacks becomes "?".
std::u16string DecodeReply(const std::string& body) {
  std::unique_ptr<char, FreeDeleter> ansi(Utf8ToAnsi(body.c_str()));
  if (!ansi) return {};
  return AnsiToWide(ansi.get());
}

}  // namespace

std::u16string CHttpClient::HttpPost(std::string url) {
  if (url.empty()) return {};

  // Split the URL ourselves so that no scheme is guessed for a URL that names none.
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};

  std::unique_ptr<char, ArrayDeleter> body(WideToUtf8Buffer(m_strPostData));
  if (!body) return {};
  const long bodyLength = static_cast<long>(std::char_traits<char>::length(body.get()) + 1);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const char* line : kRequestHeaders) {
    curl_slist* grown = curl_slist_append(headers.get(), line);  // same list, or null
    if (!grown) return {};
    if (!headers) headers.reset(grown);
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return {};
  CURL* h = easy.get();
  ReplyBuffer reply;
  bool ok = curl_easy_setopt(h, CURLOPT_CURLU, parsed.get()) == CURLE_OK &&
            // The whole exchange is bounded; a reply that stalls for 30 s fails sooner.
            ApplyExchangeRules(h, 30L, m_pCancel) &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT, kExchangeSeconds) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, bodyLength) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.get()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendReply) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
  m_nStatus = 0;
  if (!ok) return {};
  const CURLcode performed = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &m_nStatus);
  if (performed != CURLE_OK || reply.overflow) return {};

  // The reply text ends at the body's first zero byte.
  const size_t end = reply.bytes.find('\0');
  if (end != std::string::npos) reply.bytes.resize(end);
  return DecodeReply(reply.bytes);
}
