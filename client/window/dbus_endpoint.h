#pragma once
// The main frame window's endpoint for other programs on the session bus.
// Name org.vemlo.Client, object /org/vemlo/Client, interface org.vemlo.Client; each method
// posts the matching private message to the window. A client that starts while another
// holds the name takes it over. Without a session bus the endpoint is simply absent.
// Runs on the GTK main thread (GDBus dispatches on the thread-default main context).
#include "platform/os/win_types.h"

class CDbusEndpoint {
 public:
  explicit CDbusEndpoint(HWND target);
  ~CDbusEndpoint();
  CDbusEndpoint(const CDbusEndpoint&) = delete;
  CDbusEndpoint& operator=(const CDbusEndpoint&) = delete;

  HWND Target() const { return m_hTarget; }

 private:
  HWND m_hTarget;
  unsigned m_nOwnerId = 0;
  unsigned m_nRegistrationId = 0;
  struct _GDBusConnection* m_pConnection = nullptr;

  static void OnBusAcquired(struct _GDBusConnection* connection, const char* name, void* self);
};
