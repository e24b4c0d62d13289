// The view's signals as the client's display, load, life-span and message callbacks.
#include "platform/browser/browser_events.h"

#include "platform/browser/browser_impl.h"
#include "platform/browser/context_menu.h"
#include "platform/browser/load_errors.h"
#include "platform/browser/load_watchdog.h"
#include "platform/browser/local_scheme_guard.h"
#include "platform/browser/message_variant.h"

namespace {

// Crash recovery: reloads allowed per run of crashes, and the quiet time that ends a run (long
// enough that a page crashing every few seconds ends on the crash page, not in a dump per
// crash for ever).
constexpr int kMaxCrashReloads = 5;
constexpr gint64 kCrashGapUs = 60 * G_USEC_PER_SEC;
constexpr char kCrashPage[] =
    "<html><body><h2>This page stopped working and could not be shown again.</h2>"
    "</body></html>";

BrowserImpl& Self(gpointer data) { return *static_cast<BrowserImpl*>(data); }

template <class Handler>
CefRefPtr<Handler> HandlerOf(BrowserImpl& browser,
                             CefRefPtr<Handler> (CefClient::*getter)()) {
  CefRefPtr<CefClient> client = browser.Client();
  return client ? (client.get()->*getter)() : nullptr;
}

void ReportLoadingState(BrowserImpl& browser) {
  WebKitWebView* view = browser.View();
  auto& events = browser.Events();
  const bool loading = webkit_web_view_is_loading(view);
  const bool back = webkit_web_view_can_go_back(view);
  const bool forward = webkit_web_view_can_go_forward(view);
  if (events.stateReported && loading == events.loading && back == events.canGoBack &&
      forward == events.canGoForward) {
    return;
  }
  events.stateReported = true;
  events.loading = loading;
  events.canGoBack = back;
  events.canGoForward = forward;
  if (auto handler = HandlerOf(browser, &CefClient::GetLoadHandler)) {
    handler->OnLoadingStateChange(&browser, loading, back, forward);
  }
}

void OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  BrowserImpl& browser = Self(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (auto handler = HandlerOf(browser, &CefClient::GetDisplayHandler)) {
    handler->OnAddressChange(&browser, browser.GetMainFrame(), CefString(uri ? uri : ""));
  }
}

void OnTitleChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  BrowserImpl& browser = Self(data);
  const char* title = webkit_web_view_get_title(view);
  if (!title) return;
  if (auto handler = HandlerOf(browser, &CefClient::GetDisplayHandler)) {
    handler->OnTitleChange(&browser, CefString(title));
  }
}

void OnLoadingChanged(WebKitWebView*, GParamSpec*, gpointer data) {
  ReportLoadingState(Self(data));
}

void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                      gpointer data) {
  ReportLoadingState(Self(data));
}

int MainResourceStatus(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

// Offers a main-frame failure to OnLoadError; true when the handler showed a page of its own
// for it (LoadString of the failed address).
bool ReportLoadError(BrowserImpl& browser, CefLoadHandler::ErrorCode code, const char* text,
                     const char* failingUri) {
  auto& events = browser.Events();
  events.loadFailed = true;
  auto handler = HandlerOf(browser, &CefClient::GetLoadHandler);
  if (!handler) return false;
  events.failingUri = failingUri;
  events.errorPageShown = false;
  handler->OnLoadError(&browser, browser.GetMainFrame(), code, CefString(text),
                       CefString(failingUri));
  events.failingUri = nullptr;
  return events.errorPageShown;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  BrowserImpl& browser = Self(data);
  auto& events = browser.Events();
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      const char* uri = webkit_web_view_get_uri(view);
      events.startedUri = uri ? uri : "";
      events.loadFailed = false;
      events.showingCrashPage = events.crashPagePending;
      events.crashPagePending = false;
      StartCommitWatch(browser);
      break;
    }
    case WEBKIT_LOAD_COMMITTED:
      EndCommitWatch(browser);
      if (EngineRefusedLoad(events.startedUri, webkit_web_view_get_uri(view))) {
        const std::string refused = events.startedUri;
        ReportLoadError(browser, CefLoadHandler::ERR_UNSAFE_PORT, kRefusedLoadText,
                        refused.c_str());
        break;
      }
      if (auto handler = HandlerOf(browser, &CefClient::GetLoadHandler)) {
        handler->OnLoadStart(&browser, browser.GetMainFrame());
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      if (events.loadFailed) break;
      if (auto handler = HandlerOf(browser, &CefClient::GetLoadHandler)) {
        handler->OnLoadEnd(&browser, browser.GetMainFrame(), MainResourceStatus(view));
      }
      break;
    default:
      break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error,
                      gpointer data) {
  BrowserImpl& browser = Self(data);
  EndCommitWatch(browser);
  if (browser.Events().commitTimedOut) {
    return ReportLoadError(browser, CefLoadHandler::ERR_TIMED_OUT, kCommitLimitText, failingUri);
  }
  return ReportLoadError(browser, LoadErrorCode(error), error ? error->message : "", failingUri);
}

WindowOpenDisposition PopupDisposition(WebKitNavigationAction* action) {
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  if (modifiers & GDK_SHIFT_MASK) return WOD_NEW_WINDOW;
  if ((modifiers & GDK_CONTROL_MASK) || webkit_navigation_action_get_mouse_button(action) == 2) {
    return WOD_NEW_BACKGROUND_TAB;
  }
  const bool link = webkit_navigation_action_get_navigation_type(action) ==
                    WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (link || webkit_navigation_action_is_user_gesture(action)) return WOD_NEW_FOREGROUND_TAB;
  return WOD_NEW_POPUP;
}

// A new-window request goes to OnBeforePopup; the engine never gets a view for it. A request
// for a local address from a page that may not load it is dropped, as the engine drops it.
void OfferPopup(BrowserImpl& browser, WebKitNavigationAction* action) {
  auto handler = HandlerOf(browser, &CefClient::GetLifeSpanHandler);
  if (!handler) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!MayOpenWindowFrom(browser.View(), uri)) return;
  const char* frameName = webkit_navigation_action_get_frame_name(action);
  handler->OnBeforePopup(&browser, browser.GetMainFrame(), CefString(uri ? uri : ""),
                         CefString(frameName ? frameName : ""), PopupDisposition(action),
                         webkit_navigation_action_is_user_gesture(action));
}

// Links and forms aiming at a new window (a blank or unknown target): the request is
// offered, then ignored, so no window follows. The action carries the target's name.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  OfferPopup(Self(data), webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Script asking for a window (window.open): offered, and answered with no view. The engine
// gives no target name here.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  OfferPopup(Self(data), action);
  return nullptr;
}

gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* userMessage, gpointer data) {
  BrowserImpl& browser = Self(data);
  CefRefPtr<CefClient> client = browser.Client();
  if (!client) return TRUE;
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(CefString(webkit_user_message_get_name(userMessage)));
  AppendVariantToList(webkit_user_message_get_parameters(userMessage),
                      *message->GetArgumentList());
  client->OnProcessMessageReceived(&browser, PID_RENDERER, message);
  return TRUE;
}

// Tells the client how its web process ended and whether the page is being reloaded.
void ReportTermination(BrowserImpl& browser, WebKitWebProcessTerminationReason reason,
                       bool reloading) {
  auto handler = HandlerOf(browser, &CefClient::GetRequestHandler);
  if (!handler) return;
  handler->OnRenderProcessTerminated(&browser,
                                     reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                         ? CefRequestHandler::TS_PROCESS_OOM
                                         : CefRequestHandler::TS_PROCESS_CRASHED,
                                     reloading);
}

// A crashed or killed web process: reload in place. Crashes less than a minute apart form one
// run; a run gets at most kMaxCrashReloads reloads, then the crash page is shown (and a crash
// of the crash page itself is left alone), so a page that kills its process at every load
// cannot keep the engine restarting.
void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  BrowserImpl& browser = Self(data);
  auto& events = browser.Events();
  if (events.showingCrashPage || events.crashPagePending) {
    ReportTermination(browser, reason, false);
    return;
  }
  const gint64 now = g_get_monotonic_time();
  if (now - events.lastCrash > kCrashGapUs) events.crashReloads = 0;
  events.lastCrash = now;
  if (events.crashReloads < kMaxCrashReloads) {
    ++events.crashReloads;
    ReportTermination(browser, reason, true);
    browser.Reload();
    return;
  }
  ReportTermination(browser, reason, false);
  events.crashReloads = 0;
  events.crashPagePending = true;
  const char* uri = webkit_web_view_get_uri(view);
  webkit_web_view_load_alternate_html(view, kCrashPage, uri ? uri : "about:blank", nullptr);
}

void OnViewDestroyed(GtkWidget*, gpointer data) { Self(data).Close(true); }

}  // namespace

void ConnectBrowserEvents(BrowserImpl& browser) {
  WebKitWebView* view = browser.View();
  gpointer data = &browser;
  g_signal_connect(view, "notify::uri", G_CALLBACK(OnUriChanged), data);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitleChanged), data);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(OnLoadingChanged), data);
  g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed",
                   G_CALLBACK(OnHistoryChanged), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), data);
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), data);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), data);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), data);
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), data);
  g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), data);
  g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), data);
}

void DisconnectBrowserEvents(BrowserImpl& browser) {
  WebKitWebView* view = browser.View();
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view), &browser);
  g_signal_handlers_disconnect_by_data(view, &browser);
}
