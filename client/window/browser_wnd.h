#pragma once
// The main frame window: a skinned, undecorated frame ("BrowserWnd.xml") hosting the browser
// over its "body" control. Lives on the GTK main thread; other code reaches it only through
// the private window messages (client/window/messages.h). Created with new by the
// application, it deletes itself in OnFinalMessage.
#include <memory>
#include <string>

#include "platform/browser/cef_ref.h"
#include "platform/skin/window_impl_base.h"

class CefBrowserEventHandler;
class CDbusEndpoint;

class CBrowserWnd : public WindowImplBase {
 public:
  CBrowserWnd();
  ~CBrowserWnd() override;

  // Opens the configured login page (pelo.ini is read again; `url` is replaced by it) in a
  // new browser over "body", and asks for the frame to be maximised.
  void OpenBrowser(std::u16string url);

  const char16_t* GetWindowClassName() const override { return u"CBrowserWnd"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hwnd) override;
  void InitWindow() override;
  std::u16string GetSkinFolder() override { return u"skin"; }
  std::u16string GetSkinFile() override { return u"BrowserWnd.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_FILE; }
  void Notify(TNotifyUI& msg) override;

 private:
  void CreateBrowserInRect(const RECT& rc);
  void OnClose();
  void OnTitleText(const char* utf8);
  void OnFrameRestore(WPARAM widthTenths, LPARAM heightTenths);
  void OnFrameMaximize();
  bool BeginEnding();
  void ShutdownAndQuit();
  void ClearCacheAndRestart();

  CControlUI* m_pTitlePanel = nullptr;  // "pan_title", owned by the kit
  CControlUI* m_pBody = nullptr;        // "body", owned by the kit
  std::u16string m_strUrl;
  CefRefPtr<CefBrowserEventHandler> m_pHandler;
  std::unique_ptr<CDbusEndpoint> m_pEndpoint;  // other programs' way in
  bool m_bEnding = false;                      // a quit or restart is under way
};
