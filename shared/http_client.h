#pragma once
// One synchronous HTTP POST; the reply body as text, empty on any failure. Never throws.
// The exchange is bounded in time (see http_client.cpp).
#include <atomic>
#include <string>

class CHttpClient {
 public:
  CHttpClient() = default;
  virtual ~CHttpClient() = default;

  std::u16string HttpPost(std::string url);

  std::u16string m_strPostData;  // form data to post; empty in every exchange of the system
  // When set, another thread may end a running exchange (as failed) by setting it to true.
  const std::atomic<bool>* m_pCancel = nullptr;
  // The status line's code of the last reply (whatever its body), 0 when none came.
  long m_nStatus = 0;
};
