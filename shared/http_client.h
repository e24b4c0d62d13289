#pragma once
// One synchronous HTTP POST; the reply body as text, empty on any failure. Never throws.
#include <string>

class CHttpClient {
 public:
  CHttpClient() = default;
  virtual ~CHttpClient() = default;

  std::u16string HttpPost(std::string url);

  std::u16string m_strPostData;  // form data to post; empty in every exchange of the system
  // The status line's code of the last reply (whatever its body), 0 when none came.
  long m_nStatus = 0;
};
