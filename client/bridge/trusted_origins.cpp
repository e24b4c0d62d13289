/*
 * Decides which document addresses may call the native functions. The constructor turns the login
 * URL into a site rule, and each entry of the trusted list into an exact-origin rule or a
 * below-domain rule. A "*" entry sets an allow-all flag, and entries it cannot parse are kept as
 * rejected. Allows uses GLib's URI functions to parse an address into scheme, lower-case host and
 * port, and returns true on the first rule that matches. Site comparison uses libpsl's registrable
 * domain, with the suffix list loaded once per process.
 */
#include "client/bridge/trusted_origins.h"

#include <glib.h>
#include <libpsl.h>

#include <optional>

namespace {

struct Origin {
  std::string scheme;
  std::string host;  // lower case; empty for local files
  int port = -1;
};

int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  // -1 for schemes without a default; file origins also carry -1, so any two file origins compare
  // equal.
  return -1;
}

std::string Lower(const char* text) {
  gchar* lower = g_ascii_strdown(text, -1);
  std::string result = lower;
  g_free(lower);
  return result;
}

// The origin an address gives its document; nullopt for addresses without one of their own.
std::optional<Origin> ParseOrigin(const std::string& url) {
  gchar* rawScheme = g_uri_parse_scheme(url.c_str());
  if (!rawScheme) return std::nullopt;
  const std::string scheme = Lower(rawScheme);
  g_free(rawScheme);
  if (scheme == "blob") return ParseOrigin(url.substr(url.find(':') + 1));
  if (scheme == "file") return Origin{scheme, "", -1};
  gchar* host = nullptr;
  gint port = -1;
  if (!g_uri_split_network(url.c_str(), G_URI_FLAGS_NONE, nullptr, &host, &port, nullptr)) {
    return std::nullopt;
  }
  std::optional<Origin> origin;
  if (host && *host) origin = Origin{scheme, Lower(host), port > 0 ? port : DefaultPort(scheme)};
  g_free(host);
  return origin;
}

// The public suffix list as the engine's network stack reads it, loaded once per process.
const psl_ctx_t* SuffixList() {
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    // Falls back to the list compiled into libpsl when no newer list can be loaded.
    return latest ? latest : psl_builtin();
  }();
  return list;
}

// The site part of a host: its registrable domain, or the host itself for an IP address or a
// host that has none.
std::string SiteOf(const std::string& host) {
  if (host.empty() || g_hostname_is_ip_address(host.c_str())) return host;
  const char* domain = psl_registrable_domain(SuffixList(), host.c_str());
  return domain ? std::string(domain) : host;
}

bool IsBelow(const std::string& host, const std::string& domain) {
  // The dot check makes "a.example.com" below "example.com" but not "badexample.com".
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) &&
          host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

CTrustedOrigins::CTrustedOrigins(const std::string& strLoginUrl, const std::string& strList) {
  if (std::optional<Origin> login = ParseOrigin(strLoginUrl)) {
    // A login URL that yields no origin adds no site rule, leaving only the listed entries.
    m_vecRules.push_back({Match::Site, login->scheme, SiteOf(login->host)});
  }
  gchar** entries = g_strsplit_set(strList.c_str(), ", \t", -1);
  for (gchar** entry = entries; *entry; ++entry) {
    const std::string text = *entry;
    if (text.empty()) continue;
    if (text == "*") {
      m_bAll = true;
      continue;
    }
    const std::size_t star = text.find("://*.");
    if (star != std::string::npos) {
      // scheme://*.domain: parsed with a stand-in host, so the domain is checked as a host.
      std::optional<Origin> pattern = ParseOrigin(text.substr(0, star + 3) + text.substr(star + 5));
      if (pattern && pattern->port == DefaultPort(pattern->scheme) &&
          text.find(':', star + 5) == std::string::npos) {
        m_vecRules.push_back({Match::Below, pattern->scheme, pattern->host});
        continue;
      }
    } else if (std::optional<Origin> origin = ParseOrigin(text)) {
      m_vecRules.push_back({Match::Origin, origin->scheme, origin->host, origin->port});
      continue;
    }
    m_vecRejected.push_back(text);
  }
  g_strfreev(entries);
}

bool CTrustedOrigins::Allows(const std::string& strUrl) const {
  if (m_bAll) return true;
  std::optional<Origin> origin = ParseOrigin(strUrl);
  if (!origin) return false;
  for (const Rule& rule : m_vecRules) {
    // Every rule kind first needs the exact lower-case scheme, so an http page never matches an
    // https rule.
    if (rule.strScheme != origin->scheme) continue;
    switch (rule.eMatch) {
      case Match::Site:
        if (SiteOf(origin->host) == rule.strHost) return true;
        break;
      case Match::Origin:
        if (origin->host == rule.strHost && origin->port == rule.nPort) return true;
        break;
      case Match::Below:
        if (IsBelow(origin->host, rule.strHost)) return true;
        break;
    }
  }
  return false;
}

std::string CTrustedOrigins::OriginOf(const std::string& strUrl) {
  std::optional<Origin> origin = ParseOrigin(strUrl);
  if (!origin) return "null";
  if (origin->host.empty()) return origin->scheme + "://";
  return origin->scheme + "://" + origin->host +
         (origin->port > 0 ? ":" + std::to_string(origin->port) : "");
}
