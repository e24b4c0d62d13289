/*
 * Checks the ini file first and its loginurl second, and returns the first problem found. The
 * problem holds a message for the user and a key=value detail for the log. Returns nullopt when
 * both checks pass.
 */
#include "client/app/login_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/log.h"
#include "shared/text_encoding.h"

namespace {

// A regular file that this process can open for reading.
bool IsReadableFile(const std::string& path) {
  // Opening the file, not just stat-ing it, proves this process may read it. fstat on the same
  // descriptor then tests that very file for being regular.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

// An absolute http or https address with a host part: scheme (any case), "://", something.
bool IsWebAddress(const std::u16string& url) {
  for (std::u16string_view scheme : {u"http://", u"https://"}) {
    if (url.size() <= scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      const char16_t c = url[i];
      same = (c >= u'A' && c <= u'Z' ? c + 32 : c) == scheme[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::optional<ConfigProblem> CheckLoginConfig(const std::u16string& iniPath,
                                              const std::u16string& loginUrl) {
  const std::string path = WideToUtf8(iniPath);
  if (!IsReadableFile(path)) {
    return ConfigProblem{u"无法读取配置文件 " + iniPath +
                             u"，请在其中的 [System] 节写入 loginurl（登录页地址）。",
                         "file=" + path + " section=System key=loginurl reason=file-unreadable"};
  }
  // The log's reason tells an empty or absent value apart from a value with another scheme.
  if (!IsWebAddress(loginUrl)) {
    return ConfigProblem{u"配置文件 " + iniPath +
                             u" 的 [System] 节中 loginurl 不是可用的 http:// 或 https:// 地址，请修改后重新启动。",
                         "file=" + path + " section=System key=loginurl reason=" +
                             (loginUrl.empty() ? "missing-or-empty" : "not-http") +
                             " value=" + LoggableUrl(WideToUtf8(loginUrl))};
  }
  return std::nullopt;
}
