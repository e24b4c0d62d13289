#pragma once
// One HTTP POST of a multipart/form-data body: plain text fields, then one file part
// ("application/octet-stream" with its file name), the request crash servers accept for a
// crash report. http and https only; https checks the server's certificate and host name
// against the system's CA store. Blocking; safe on any thread; never throws.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

struct FormUpload {
  std::string url;
  std::vector<std::pair<std::string, std::string>> fields;  // name, value; in this order
  std::string fileField;  // the file part's name
  std::string filePath;   // read from disk while sending
  std::string fileName;   // the file name the part announces
  // Set from another thread to end the exchange early (it then fails).
  const std::atomic<bool>* cancel = nullptr;
};

struct FormUploadResult {
  long status = 0;    // the HTTP status; 0 when no reply came
  std::string error;  // why no reply came; empty when one did
  std::string reply;  // the reply body, at most 4096 bytes kept
  bool Succeeded() const { return status >= 200 && status < 300; }
};

FormUploadResult PostForm(const FormUpload& upload);
