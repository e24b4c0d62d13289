#pragma once
// The rules every exchange of the programs' own HTTP requests (the version check, crash
// uploads) follows, set on one libcurl handle: http and https only, no redirects, the server's
// certificate and name checked, no signals, ended when no byte moves for `stallSeconds`, and
// ended as aborted once `cancel` (may be null; another thread sets it) is true. libcurl calls
// the cancel check about once a second and on every chunk of data.
#include <curl/curl.h>

#include <atomic>

inline int CurlCheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// False when libcurl refused one of the rules.
inline bool ApplyExchangeRules(CURL* h, long stallSeconds, const std::atomic<bool>* cancel) {
  return curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_NOPROGRESS, cancel ? 0L : 1L) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlCheckCancel) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel) == CURLE_OK;
}
