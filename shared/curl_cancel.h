#pragma once
// libcurl's transfer-progress callback for an exchange that another thread may end: `user` is
// a const std::atomic<bool>* (or null); once it is true the callback ends the transfer, which
// then fails as aborted. libcurl calls it about once a second and on every chunk of data.
#include <curl/curl.h>

#include <atomic>

inline int CurlCheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}
