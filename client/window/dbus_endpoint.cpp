/*
 * Publishes the main frame window on the session bus. The constructor asks for the main name and
 * the folder name, OnBusAcquired registers the one object once the connection arrives, and
 * HandleMethodCall turns each incoming call into a window message posted to Target(). A call is
 * answered as soon as its message is queued, not when the window handles it. FolderBusName and
 * ShowRunningClient let a second client find the first by its folder name and ask it to come
 * forward.
 */
#include "client/window/dbus_endpoint.h"

#include <gio/gio.h>

#include <string>

#include "client/window/messages.h"
#include "platform/skin/messages.h"

namespace {

constexpr const char* kBusName = "org.vemlo.Client";
constexpr const char* kObjectPath = "/org/vemlo/Client";
constexpr const char* kInterface = "org.vemlo.Client";
constexpr int kShowAnswerMs = 1000;
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.vemlo.Client">
    <method name="Restore">
      <arg type="u" name="widthTenths" direction="in"/>
      <arg type="i" name="heightTenths" direction="in"/>
    </method>
    <method name="Maximize"/>
    <method name="Quit"/>
    <method name="ClearCacheRestart"/>
    <method name="Show"/>
  </interface>
</node>)";

// Answers every call: an unknown method gets UNKNOWN_METHOD, a PostMessage that fails gets FAILED,
// and any other call gets an empty reply.
void HandleMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer userData) {
  auto* endpoint = static_cast<CDbusEndpoint*>(userData);
  bool posted = false;
  if (g_strcmp0(method, "Restore") == 0) {
    guint32 width = 0;
    gint32 height = 0;
    // Restore carries an unsigned width and a signed height, which go unchanged into wParam and
    // lParam.
    g_variant_get(parameters, "(ui)", &width, &height);
    posted = PostMessage(endpoint->Target(), WM_FRAME_RESTORE, static_cast<WPARAM>(width),
                         static_cast<LPARAM>(height));
  } else if (g_strcmp0(method, "Maximize") == 0) {
    posted = PostMessage(endpoint->Target(), WM_FRAME_MAXIMIZE, 0, 0);
  } else if (g_strcmp0(method, "Quit") == 0) {
    posted = PostMessage(endpoint->Target(), WM_QUIT_CLIENT, 0, 0);
  } else if (g_strcmp0(method, "ClearCacheRestart") == 0) {
    posted = PostMessage(endpoint->Target(), WM_CLEAR_CACHE_RESTART, 0, 0);
  } else if (g_strcmp0(method, "Show") == 0) {
    posted = PostMessage(endpoint->Target(), WM_FRAME_SHOW, 0, 0);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No such method: %s", method);
    return;
  }
  if (!posted) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                          "The window is gone");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only method calls are handled; the interface has no properties, so the getter and setter are
// null.
const GDBusInterfaceVTable kVTable = {HandleMethodCall, nullptr, nullptr, {nullptr}};

GDBusNodeInfo* IntrospectionData() {
  // The introspection text is parsed on first use and kept for the life of the process.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace

CDbusEndpoint::CDbusEndpoint(HWND target, const std::string& stateFolder) : m_hTarget(target) {
  // With both flags, this client takes each name from an earlier owner and gives it up to a later
  // one that asks.
  const auto flags = static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT |
                                                     G_BUS_NAME_OWNER_FLAGS_REPLACE);
  // This endpoint is the user data of OnBusAcquired; the destructor unowns the name, which ends
  // those callbacks.
  m_nOwnerId = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, flags,
                              reinterpret_cast<GBusAcquiredCallback>(&CDbusEndpoint::OnBusAcquired),
                              nullptr, nullptr, this, nullptr);
  // The folder's name: only the client holding the folder's instance lock gets this far, so
  // taking the name over from a predecessor (one that was killed) is always right.
  const std::string folderName = FolderBusName(stateFolder);
  if (!folderName.empty())
    m_nFolderOwnerId = g_bus_own_name(G_BUS_TYPE_SESSION, folderName.c_str(), flags, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

CDbusEndpoint::~CDbusEndpoint() {
  // The object is unregistered only if OnBusAcquired ran, and before the names are released.
  if (m_pConnection && m_nRegistrationId)
    g_dbus_connection_unregister_object(m_pConnection, m_nRegistrationId);
  if (m_nFolderOwnerId) g_bus_unown_name(m_nFolderOwnerId);
  if (m_nOwnerId) g_bus_unown_name(m_nOwnerId);
}

std::string FolderBusName(const std::string& stateFolder) {
  const std::size_t slash = stateFolder.rfind('/');
  // No slash or a trailing slash leaves no last component, so no folder name is formed.
  if (stateFolder.empty() || slash == std::string::npos || slash + 1 == stateFolder.size())
    return std::string();
  std::string name = std::string(kBusName) + ".f";
  // Bus name elements allow only letters, digits and underscores, so every other character becomes
  // '_': a last component "ab-1.x" gives the main name followed by ".fab_1_x".
  for (char c : stateFolder.substr(slash + 1)) name += g_ascii_isalnum(c) ? c : '_';
  return name;
}

bool ShowRunningClient(const std::string& stateFolder) {
  const std::string name = FolderBusName(stateFolder);
  if (name.empty()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // NO_AUTO_START keeps the bus from launching anything for the name; a null reply covers a
  // missing owner, an error and the timeout alike.
  GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), kObjectPath, kInterface, "Show",
                                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kShowAnswerMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

void CDbusEndpoint::OnBusAcquired(GDBusConnection* connection, const char*, void* self) {
  auto* endpoint = static_cast<CDbusEndpoint*>(self);
  endpoint->m_pConnection = connection;
  // The object exposes the single interface parsed from the introspection text, with this endpoint
  // as the user data for HandleMethodCall.
  endpoint->m_nRegistrationId = g_dbus_connection_register_object(
      connection, kObjectPath, IntrospectionData()->interfaces[0], &kVTable, endpoint, nullptr,
      nullptr);
}
