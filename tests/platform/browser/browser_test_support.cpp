/*
 * Implements the browser tests' helpers on the GLib default main context: PumpUntil and
 * PumpPending run it, and EvalJs and WaitForJs start WebKit script evaluations and pump until
 * their callback fires. TestClient appends each callback's name to order and keeps that callback's
 * data in plain fields that tests read between pumps. Where a behaviour flag asks, it also acts
 * like the system's handler: it loads an error page, puts a popup's target in the main frame,
 * answers downloads and empties context menus. XdotoolPumping runs xdotool on a worker while the
 * main thread keeps pumping, and ViewOf maps a browser to the WebKitWebView the script helpers
 * need.
 */
#include "tests/platform/browser/browser_test_support.h"

#include <atomic>
#include <thread>

#include "tests/support/xvfb_session.h"

namespace vemlo::test {

// done is checked before the deadline, so a condition that holds right at the limit still counts.
// Each round runs at most one non-blocking iteration and sleeps 5 ms when nothing was dispatched,
// so the wait does not spin.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

void PumpPending() {
  // g_main_context_iteration returns true while it dispatched something, so this stops at the
  // first round that finds nothing ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool TestClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId source,
                                          CefRefPtr<CefProcessMessage> message) {
  order.push_back("OnProcessMessageReceived");
  // Only messages from the renderer are kept. Returning false leaves the message unhandled for
  // anything else that looks at it.
  if (source == PID_RENDERER) messages.push_back({message->GetName().ToString(),
                                                  message->GetArgumentList()});
  return false;
}

void TestClient::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                 const CefString& url) {
  order.push_back("OnAddressChange");
  // Subframe navigations are left out of addresses but still appear in order.
  if (frame && frame->IsMain()) addresses.push_back(url.ToString());
}

void TestClient::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) {
  order.push_back("OnTitleChange");
  titles.push_back(title.ToString());
}

void TestClient::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool isLoading, bool canGoBack,
                                      bool canGoForward) {
  order.push_back("OnLoadingStateChange");
  loadingStates.push_back({isLoading, canGoBack, canGoForward});
}

void TestClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {
  order.push_back("OnLoadStart");
  ++loadStarts;
}

void TestClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) {
  order.push_back("OnLoadEnd");
  ++loadEnds;
  lastStatus = status;
}

void TestClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code,
                             const CefString& text, const CefString& url) {
  order.push_back("OnLoadError");
  errors.push_back({code, text.ToString(), url.ToString()});
  // Every error is recorded first. ERR_ABORTED (-3) gets no page, and neither does any error while
  // showErrorPage is off.
  if (!showErrorPage || code == ERR_ABORTED) return;
  // The error page of the system's handler.
  const std::string html = "<html><body bgcolor=\"white\"><h2>Failed to load URL " +
                           url.ToString() + " with error " + text.ToString() + " (" +
                           std::to_string(code) + ").</h2></body></html>";
  // The page is loaded under the failed url, so the frame's URL stays the refused address and a
  // Reload asks for that address again.
  frame->LoadString(html, url);
}

bool TestClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                               const CefString& url, const CefString& frameName,
                               WindowOpenDisposition disposition, bool userGesture) {
  order.push_back("OnBeforePopup");
  popups.push_back({url.ToString(), frameName.ToString(), disposition, userGesture});
  // With the flag off it returns false and lets the popup be created. Otherwise the target loads
  // in this browser, and returning true cancels the popup.
  if (!popupLoadsTarget) return false;
  browser->GetMainFrame()->LoadURL(url);
  return true;
}

void TestClient::OnAfterCreated(CefRefPtr<CefBrowser> created) {
  order.push_back("OnAfterCreated");
  browser = created;
  // Only a positive limit is applied; 0 leaves the limit unset.
  if (commitLimitMs > 0) created->GetHost()->SetLoadCommitLimit(commitLimitMs);
}

void TestClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status,
                                           bool reloading) {
  order.push_back("OnRenderProcessTerminated");
  terminations.push_back({status, reloading});
}

bool TestClient::DoClose(CefRefPtr<CefBrowser>) {
  order.push_back("DoClose");
  ++closes;
  // Returning false lets the close go on after it has been counted.
  return false;
}

void TestClient::OnBeforeClose(CefRefPtr<CefBrowser>) {
  order.push_back("OnBeforeClose");
  ++beforeCloses;
  // Drops the reference so the client no longer keeps the closed browser.
  browser = nullptr;
}

void TestClient::OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem> item,
                                  const CefString& suggestedName,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) {
  order.push_back("OnBeforeDownload");
  downloads.push_back(suggestedName.ToString());
  downloadUrls.push_back(item->GetURL().ToString());
  switch (downloadAction) {
    case DownloadAction::kDialog:
      callback->Continue(item->GetURL(), true);  // as the system does
      break;
    case DownloadAction::kDirect:
      callback->Continue(downloadPath, false);
      break;
    // kNone never calls the callback.
    case DownloadAction::kNone:
      break;
  }
}

void TestClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                     CefRefPtr<CefContextMenuParams>,
                                     CefRefPtr<CefMenuModel> model) {
  order.push_back("OnBeforeContextMenu");
  // The count is taken before clearing, so menuSizes shows what the engine offered.
  menuSizes.push_back(model->GetCount());
  if (clearContextMenu) model->Clear();
}

std::vector<TestClient::Message> TestClient::MessagesNamed(const std::string& name) const {
  std::vector<Message> result;
  for (const Message& m : messages) {
    if (m.name == name) result.push_back(m);
  }
  return result;
}

bool XdotoolPumping(const std::vector<std::string>& args) {
  std::atomic<int> result{-1};
  // result is -1 until the worker stores 1 or 0. The main loop keeps running meanwhile, so this
  // process's windows can react to xdotool. The join still waits for xdotool to end even after the
  // 60 s limit.
  std::thread worker([&] { result = Xdotool(args) ? 1 : 0; });
  PumpUntil([&] { return result != -1; }, std::chrono::seconds(60));
  worker.join();
  return result == 1;
}

WebKitWebView* ViewOf(CefRefPtr<CefBrowser> browser) {
  if (!browser || !browser->GetHost()) return nullptr;
  GtkWidget* widget = GetWindowWidget(browser->GetHost()->GetWindowHandle());
  return widget ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

std::optional<std::string> EvalJs(CefRefPtr<CefBrowser> browser, const std::string& script) {
  struct Result {
    bool done = false;
    std::optional<std::string> value;
  };
  WebKitWebView* view = ViewOf(browser);
  if (!view) return std::nullopt;
  // Result lives on the heap because the callback writes into it whenever the evaluation finishes,
  // which may be after PumpUntil gives up. On that path it is left alive for the callback.
  auto* result = new Result();
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), async, &error);
        // A failed script yields no value and an error, so value stays nullopt. A value's text is
        // its JavaScript string form; for example, the number 2 gives "2".
        if (value) {
          gchar* text = jsc_value_to_string(value);
          r->value = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          g_error_free(error);
        }
        r->done = true;
      },
      result);
  if (!PumpUntil([&] { return result->done; })) return std::nullopt;  // result leaks
  std::optional<std::string> value = result->value;
  delete result;
  return value;
}

bool WaitForJs(CefRefPtr<CefBrowser> browser, const std::string& script,
               const std::string& expected) {
  // Each round runs a fresh evaluation that pumps by itself. nullopt never equals expected, so
  // script errors keep it waiting until the limit.
  return PumpUntil([&] { return EvalJs(browser, script) == expected; });
}

std::pair<int, int> ViewCenter(CefRefPtr<CefBrowser> browser) {
  RECT rect;
  GetWindowRect(browser->GetHost()->GetWindowHandle(), &rect);
  // Integer midpoint of the screen rectangle; for example, left 10 and right 111 give 60.
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool PopupWindowShown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // Only mapped popup-type toplevels whose child is a GtkMenu count. The list itself is freed,
    // but the windows in it are not.
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && child && GTK_IS_MENU(child) &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      shown = true;
    }
  }
  g_list_free(windows);
  return shown;
}

}  // namespace vemlo::test
