#pragma once
// The main frame window's endpoint for other programs on the session bus.
// Object /org/vemlo/Client, interface org.vemlo.Client; each method posts the matching private
// message to the window. The endpoint owns two names: org.vemlo.Client (a client that starts
// later takes it over, whatever its folder) and the name of its program folder
// (FolderBusName), by which a second client of the same folder reaches the first.
// Without a session bus the endpoint is simply absent.
// Runs on the GTK main thread (GDBus dispatches on the thread-default main context).
#include <string>

#include "platform/os/win_types.h"

class CDbusEndpoint {
 public:
  CDbusEndpoint(HWND target, const std::string& stateFolder);
  ~CDbusEndpoint();
  CDbusEndpoint(const CDbusEndpoint&) = delete;
  CDbusEndpoint& operator=(const CDbusEndpoint&) = delete;

  HWND Target() const { return m_hTarget; }

 private:
  HWND m_hTarget;
  unsigned m_nOwnerId = 0;
  unsigned m_nFolderOwnerId = 0;
  unsigned m_nRegistrationId = 0;
  struct _GDBusConnection* m_pConnection = nullptr;

  static void OnBusAcquired(struct _GDBusConnection* connection, const char* name, void* self);
};

// "org.vemlo.Client.f" followed by the name of the program folder's state folder (a hash of
// the folder's real path); empty without a state folder.
std::string FolderBusName(const std::string& stateFolder);

// Asks the client of this program folder to come to the front (its Show method); true when it
// answered. Waits at most a second for the answer. Main thread, before the frame exists.
bool ShowRunningClient(const std::string& stateFolder);
