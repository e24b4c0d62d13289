// The version-check URL and the two readings of the server's reply.
//
// Text of a member: a string gives its UTF-8 text; an integer or real number its decimal text
// (jsoncpp's form, so 2 gives "2" and 1.5 gives "1.5"); true and false give "true" and
// "false"; a missing member, null, an array or an object gives the empty text.
// Every value that is not an object (the root, an "upFiles" element) is read as an object
// without members: a root that is an array or a number names no version and no files, and an
// "upFiles" element that is a string or a number becomes an entry with empty name and URL,
// just as a null element does. No reply of any shape throws.
#include "shared/version_check.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string_view>

#include "shared/text_encoding.h"

namespace {

constexpr char kCheckVersionsPath[] = "common/checkVersions.jhtml";

// Parses the reply text; false on empty text, bad JSON or a parser error of any kind
// (jsoncpp throws when nesting goes past its stack limit).
bool ParseReply(const std::u16string& reply, Json::Value& root) {
  if (reply.empty()) return false;
  const std::string utf8 = WideToUtf8(reply);
  if (utf8.empty()) return false;
  try {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

// The member `key` of `value`, or null when `value` is not an object or lacks it.
const Json::Value& Member(const Json::Value& value, const char* key) {
  static const Json::Value kNull;
  if (!value.isObject()) return kNull;
  const Json::Value* found = value.find(key, key + std::char_traits<char>::length(key));
  return found ? *found : kNull;
}

std::string MemberText(const Json::Value& value, const char* key) {
  const Json::Value& member = Member(value, key);
  switch (member.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return member.asString();  // throws only for arrays and objects, kept out above
    default:
      return {};
  }
}

// "upFiles" when it is an array with at least one element, else null.
const Json::Value* UpFiles(const Json::Value& root) {
  const Json::Value& files = Member(root, "upFiles");
  return files.isArray() && files.size() > 0 ? &files : nullptr;
}

}  // namespace

// The base of the login URL is everything up to the last "/" of its path. A "/" in the query
// or fragment is not part of the path, and a URL without a path ("http://host:8080") has the
// server's root as its base. Text without a "/" after its first character is used unchanged.
std::string CheckVersionUrl(const std::u16string& loginUrl) {
  const std::string url = WideToUtf8(loginUrl);
  const std::string_view head = std::string_view(url).substr(0, url.find_first_of("?#"));
  const size_t slash = head.rfind('/');
  const size_t scheme = head.find("://");
  if (scheme != std::string_view::npos && slash == scheme + 2)
    return std::string(head) + "/" + kCheckVersionsPath;
  if (slash == std::string_view::npos || slash == 0) return url;
  return std::string(head.substr(0, slash + 1)) + kCheckVersionsPath;
}

bool IsUpdateDue(const std::u16string& reply, const std::string& localVersion) {
  Json::Value root;
  if (!ParseReply(reply, root)) return false;
  if (MemberText(root, "version") == localVersion) return false;
  return UpFiles(root) != nullptr;
}

std::string AnnouncedVersion(const std::u16string& reply) {
  Json::Value root;
  return ParseReply(reply, root) ? MemberText(root, "version") : std::string();
}

bool ReadUpdateFileList(const std::u16string& reply, std::vector<UpdateFileInfo>& files) {
  Json::Value root;
  if (!ParseReply(reply, root)) return false;
  const Json::Value* upFiles = UpFiles(root);
  if (!upFiles) return false;
  for (Json::ArrayIndex i = 0; i < upFiles->size(); ++i) {
    const Json::Value& element = (*upFiles)[i];
    UpdateFileInfo info;
    info.strName = MemberText(element, "name");
    info.strTmpName = info.strName + "_tmp";
    info.strUrl = MemberText(element, "url");
    info.strSig = MemberText(element, "sig");
    info.strSha256 = MemberText(element, "sha256");
    files.push_back(std::move(info));
  }
  return true;
}
