#pragma once
// Helpers of the browser layer's tests: a skinned host window, a client that records every
// callback, running the main loop until something holds, script evaluation in a view.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/cef_app.h"
#include "platform/browser/cef_client.h"
#include "platform/skin/child_window.h"
#include "platform/skin/messages.h"
#include "platform/skin/window_impl_base.h"

namespace vemlo::test {

// Runs the main context until `done` holds or `limit` passes; returns done().
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the main context for everything already due.
void PumpPending();

// A skinned top-level window whose "body" hosts the browser (skins/browser_host.xml).
class HostWindow : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"BrowserHost"; }
  std::u16string GetSkinFolder() override { return u""; }
  std::u16string GetSkinFile() override { return u"browser_host.xml"; }
  RECT BodyRect() { return m_PaintManager.FindControl(u"body")->GetPos(); }
};

// Records every callback; behaves like the system's handler where a test asks it to.
class TestClient : public CefClient,
                   public CefDisplayHandler,
                   public CefLoadHandler,
                   public CefLifeSpanHandler,
                   public CefDownloadHandler,
                   public CefContextMenuHandler,
                   public CefRequestHandler {
 public:
  struct LoadingState {
    bool loading, back, forward;
    bool operator==(const LoadingState&) const = default;
  };
  struct LoadError {
    int code;
    std::string text, url;
  };
  struct Popup {
    std::string url, frameName;
    WindowOpenDisposition disposition;
    bool userGesture;
  };
  struct Message {
    std::string name;
    CefRefPtr<CefListValue> arguments;
  };
  enum class DownloadAction { kNone, kDialog, kDirect };

  // Behaviour.
  bool showErrorPage = true;       // OnLoadError: the error page of the system (not for -3)
  bool popupLoadsTarget = true;    // OnBeforePopup: load the target in the main frame
  bool clearContextMenu = true;    // OnBeforeContextMenu: empty the menu
  DownloadAction downloadAction = DownloadAction::kDialog;
  std::string downloadPath;        // for kDirect
  int commitLimitMs = 0;           // OnAfterCreated: the browser's load commit limit

  // Records.
  std::vector<std::string> order;  // callback names in order of arrival
  CefRefPtr<CefBrowser> browser;   // from OnAfterCreated
  std::vector<std::string> addresses, titles;
  std::vector<LoadingState> loadingStates;
  int loadStarts = 0, loadEnds = 0, lastStatus = 0;
  std::vector<LoadError> errors;
  std::vector<Popup> popups;
  std::vector<size_t> menuSizes;   // item count each menu arrived with
  std::vector<std::string> downloads;  // suggested names
  std::vector<std::string> downloadUrls;
  std::vector<Message> messages;
  int closes = 0, beforeCloses = 0;
  struct Termination {
    TerminationStatus status;
    bool reloading;
  };
  std::vector<Termination> terminations;

  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override;
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override;
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override;
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override;
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code,
                   const CefString& text, const CefString& url) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString& url,
                     const CefString& frameName, WindowOpenDisposition disposition,
                     bool userGesture) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser>) override;
  void OnBeforeClose(CefRefPtr<CefBrowser>) override;
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                        const CefString& suggestedName,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel> model) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status,
                                 bool reloading) override;

  // The messages named `name` received so far.
  std::vector<Message> MessagesNamed(const std::string& name) const;

  IMPLEMENT_REFCOUNTING(TestClient);
};

// xdotool with these arguments, run while the main loop keeps going (xdotool may wait for
// this process's windows to react); true when it exits with 0.
bool XdotoolPumping(const std::vector<std::string>& args);

// The view behind a browser's window handle.
WebKitWebView* ViewOf(CefRefPtr<CefBrowser> browser);
// Runs `script` in the page's main frame; its result as text, nullopt on a script error.
std::optional<std::string> EvalJs(CefRefPtr<CefBrowser> browser, const std::string& script);
// Runs the loop until `script` yields `expected`.
bool WaitForJs(CefRefPtr<CefBrowser> browser, const std::string& script,
               const std::string& expected);
// The centre of the browser's window on the screen.
std::pair<int, int> ViewCenter(CefRefPtr<CefBrowser> browser);
// True while a popup menu of this process is on screen.
bool PopupWindowShown();

}  // namespace vemlo::test
