#include "client/app/tarn_browser.h"

#include "client/app/cef_browser_app.h"
#include "client/app/crash_filter.h"
#include "client/app/update_check.h"
#include "client/window/browser_wnd.h"
#include "platform/browser/cef_app.h"
#include "platform/os/process_list.h"
#include "shared/config.h"

pid_t FindUpdaterProcess() { return FindProcessByName("VemloUpdate"); }

bool CTarnBrowser::InitInstance() {
  if (FindUpdaterProcess() != 0) return false;

  InstallCrashFilter();

  CPaintManagerUI::SetInstance(m_hInstance);
  CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + u"skin");

  if (CheckForUpdate()) return false;

  CefEnableHighDPISupport();
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.cache_path.FromString(GetCachePath());
  CefRefPtr<CefBrowserApp> app(new CefBrowserApp);
  CefInitialize(CefMainArgs(m_hInstance), settings, app.get(), nullptr);

  std::u16string url = ReadLoginUrl();
  m_pBrowserWnd = new CBrowserWnd();
  m_pBrowserWnd->Create(nullptr, u"Vemlo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, CW_USEDEFAULT,
                        CW_USEDEFAULT);
  m_pBrowserWnd->CenterWindow();
  m_pBrowserWnd->OpenBrowser(url);
  m_pBrowserWnd->ShowModal();
  return false;
}
