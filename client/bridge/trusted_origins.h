#pragma once
// Which documents get the native functions. By default those of the login page's site: the
// same scheme and the same registrable domain (the public suffix list's "example.com" of
// "www.example.com"); an IP address, or a host with no registrable domain such as
// "localhost", counts as its exact self. pelo.ini's [System] trustedorigins adds more, as a
// list of entries separated by commas or blanks:
//   *                        every document, whatever its origin
//   https://pay.example.com  that origin: scheme, host and port (the scheme's default port
//                            when none is given); "file://" stands for every local file
//   https://*.example.com    every host equal to example.com or below it, any port, with
//                            that scheme
// Documents are judged by their address: "blob:" addresses by the address inside them;
// "about:", "data:" and other addresses without a host of their own (frames written by their
// parent, such as srcdoc frames) get the functions only with "*".
#include <string>
#include <vector>

// Switches by which the client passes loginurl and trustedorigins to its web processes.
inline constexpr char kLoginUrlSwitch[] = "login-url";
inline constexpr char kTrustedOriginsSwitch[] = "trusted-origins";

class CTrustedOrigins {
 public:
  CTrustedOrigins() = default;  // trusts no document
  CTrustedOrigins(const std::string& strLoginUrl, const std::string& strList);

  // True when the document at `strUrl` may call the native functions.
  bool Allows(const std::string& strUrl) const;
  // The entries of the list that were not understood and are ignored.
  const std::vector<std::string>& Rejected() const { return m_vecRejected; }

  // "scheme://host:port" of an address ("file://" for local files), or "null" for an address
  // with no origin of its own.
  static std::string OriginOf(const std::string& strUrl);

 private:
  enum class Match { Site, Origin, Below };
  struct Rule {
    Match eMatch;
    std::string strScheme;
    std::string strHost;  // Site: the site part of a host; Origin: the host; Below: a domain
    int nPort = -1;       // Origin only
  };

  bool m_bAll = false;
  std::vector<Rule> m_vecRules;  // the login page's site first
  std::vector<std::string> m_vecRejected;
};
