// VemloUpdate: started by the client with the start token, shows its progress window, runs the
// update job and ends with 0. Started any other way it ends at once, before it reads, asks or
// shows anything.
#include <clocale>
#include <cstdlib>

#include "shared/start_token.h"
#include "shared/text_encoding.h"
#include "updater/update_wnd.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2 || WideToUtf8(kUpdateStartToken) != argv[1]) return 0;

  // The progress window draws nothing with GL, and GDK's probe for it (loading the GL driver)
  // is a large part of the start. The probe is skipped for this process only: the variable is
  // gone again before anything is started, so the client does not inherit it.
  const bool glChosen = std::getenv("GDK_GL") != nullptr;
  if (!glChosen) setenv("GDK_GL", "disable", 0);
  CPaintManagerUI::SetInstance(nullptr);
  if (!glChosen) unsetenv("GDK_GL");
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + u"skin");

  // Lives until the process ends; the window is never deleted.
  CUpdateWnd* pWnd = new CUpdateWnd();
  if (!pWnd->Create(nullptr, u"Vemlo--升级", 0x100,
                    WS_EX_APPWINDOW | WS_EX_STATICEDGE | WS_EX_TOOLWINDOW))
    return 0;
  pWnd->CenterWindow();
  pWnd->ShowWindow(true, true);
  pWnd->StartUpdate();
  CPaintManagerUI::MessageLoop();
  return 0;
}
