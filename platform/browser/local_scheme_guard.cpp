// Local schemes and the cross-origin rule of the client's views.
#include "platform/browser/local_scheme_guard.h"

namespace {

// Served by the engine from the files built into its libraries (GResource); not local to the
// engine by default, so any page could load them.
constexpr const char* kEngineResourceScheme = "resource";

bool IsLocalAddress(WebKitSecurityManager* security, const char* uri) {
  gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
  if (!scheme) return false;
  gchar* lower = g_ascii_strdown(scheme, -1);
  const bool local = webkit_security_manager_uri_scheme_is_local(security, lower);
  g_free(lower);
  g_free(scheme);
  return local;
}

}  // namespace

void RegisterLocalSchemes(WebKitWebContext* context) {
  webkit_security_manager_register_uri_scheme_as_local(
      webkit_web_context_get_security_manager(context), kEngineResourceScheme);
}

void ApplyLocalFileRule(WebKitSettings* settings) {
  webkit_settings_set_disable_web_security(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
}

void ApplyCrossOriginRule(WebKitWebView* view, bool relaxed) {
  // Patterns are scheme://host/path with "*" for any text; all three parts are required.
  static const gchar* const kHttpAddresses[] = {"http://*/*", "https://*/*", nullptr};
  webkit_web_view_set_cors_allowlist(view, relaxed ? kHttpAddresses : nullptr);
}

bool MayOpenWindowFrom(WebKitWebView* view, const char* target) {
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(webkit_web_view_get_context(view));
  return !IsLocalAddress(security, target) ||
         IsLocalAddress(security, webkit_web_view_get_uri(view));
}
