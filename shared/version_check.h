#pragma once
// The version-check exchange with the server: the request URL and the two readings of the reply.
#include <string>
#include <vector>

struct UpdateFileInfo {
  std::string strName;     // path relative to the program folder (UTF-8)
  std::string strTmpName;  // strName + "_tmp"
  std::string strUrl;      // where the file is downloaded from
  std::string strSig;      // base64 Ed25519 signature of the file, or empty
  std::string strSha256;   // hex SHA-256 of the file, or empty
};

// Base of the login URL (up to its last "/") + "common/checkVersions.jhtml", as UTF-8.
std::string CheckVersionUrl(const std::u16string& loginUrl);
// Client side: true when the reply names a version other than localVersion and a non-empty "upFiles".
bool IsUpdateDue(const std::u16string& reply, const std::string& localVersion);
// The reply's "version" text; empty on no reply or bad JSON.
std::string AnnouncedVersion(const std::u16string& reply);
// Updater side: the download list in reply order; false on no reply, bad JSON or no files.
bool ReadUpdateFileList(const std::u16string& reply, std::vector<UpdateFileInfo>& files);
