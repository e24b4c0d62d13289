#pragma once
// Whether pelo.ini can start the client: it must be readable and its [System] loginurl must be
// an http or https address. The problem, when there is one, is told to the user in Chinese
// (naming the file, the section and the key) and to the log.
#include <optional>
#include <string>

struct ConfigProblem {
  std::u16string strMessage;  // for the message box
  std::string strLogDetail;   // for the log line
};

// `iniPath`: the configuration file; `loginUrl`: its loginurl as read.
std::optional<ConfigProblem> CheckLoginConfig(const std::u16string& iniPath,
                                              const std::u16string& loginUrl);
