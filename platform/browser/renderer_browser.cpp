// Browsers and frames of a web process.
#include "platform/browser/renderer_browser.h"

#include <map>

#include "platform/browser/message_variant.h"

namespace {

// Holds its page only weakly. Each call takes a strong reference through Page() and drops it
// afterwards, and once the page is gone the calls return null or false.
class RendererBrowser : public CefBrowser {
 public:
  // The identifier is the page id narrowed to int. It is read once here, so it stays available
  // after the page is gone.
  explicit RendererBrowser(WebKitWebPage* page)
      : identifier_(static_cast<int>(webkit_web_page_get_id(page))) {
    g_weak_ref_init(&page_, page);
  }
  ~RendererBrowser() override { g_weak_ref_clear(&page_); }

  // No host object is offered on this side, so callers always get null.
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override {
    WebKitWebPage* page = Page();
    if (!page) return nullptr;
    // Deprecated by the engine with no replacement for this process's own main frame.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* mainFrame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    CefRefPtr<CefFrame> frame = FrameFor(page, mainFrame);
    // The strong page reference is released here. The returned frame holds its frame only weakly
    // and does not keep the page alive.
    g_object_unref(page);
    return frame;
  }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    // Only identifiers are compared, so any CefBrowser implementation reporting the same page id
    // counts as the same browser.
    return that && that->GetIdentifier() == identifier_;
  }
  int GetIdentifier() override { return identifier_; }
  bool SendProcessMessage(CefProcessId targetProcess,
                          CefRefPtr<CefProcessMessage> message) override {
    // Only messages to the browser process with a non-empty name are sent. The whole argument list
    // becomes one variant through ListToVariant.
    if (targetProcess != PID_BROWSER || !message || message->GetName().empty()) return false;
    WebKitWebPage* page = Page();
    if (!page) return false;
    WebKitUserMessage* userMessage = webkit_user_message_new(
        message->GetName().ToString().c_str(), ListToVariant(*message->GetArgumentList()));
    // The message is sent without a reply callback, so true means only that it was handed to the
    // engine.
    webkit_web_page_send_message_to_view(page, userMessage, nullptr, nullptr, nullptr);
    g_object_unref(page);
    return true;
  }

 private:
  // A new reference, or null once the page is gone.
  WebKitWebPage* Page() { return static_cast<WebKitWebPage*>(g_weak_ref_get(&page_)); }

  GWeakRef page_;
  int identifier_;
  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

class RendererFrame : public CefFrame {
 public:
  RendererFrame(CefRefPtr<CefBrowser> browser, WebKitFrame* frame) : browser_(std::move(browser)) {
    g_weak_ref_init(&frame_, frame);
  }
  ~RendererFrame() override { g_weak_ref_clear(&frame_); }

  // Navigates by calling location.assign(url) in the frame's script context, as page script would.
  // Any exception the call raises is cleared so that it does not linger in the context.
  void LoadURL(const CefString& url) override {
    WebKitFrame* frame = Frame();
    if (!frame) return;
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* location = jsc_context_get_value(context, "location");
    if (jsc_value_is_object(location)) {
      JSCValue* result = jsc_value_object_invoke_method(location, "assign", G_TYPE_STRING,
                                                       url.ToString().c_str(), G_TYPE_NONE);
      if (result) g_object_unref(result);
      jsc_context_clear_exception(context);
    }
    g_object_unref(location);
    g_object_unref(context);
    g_object_unref(frame);
  }
  // A web process cannot replace its own document with a string for a given address.
  void LoadString(const CefString& /*html*/, const CefString& /*url*/) override {}
  // An empty string is returned both for a frame that is gone and for a frame without a URI.
  CefString GetURL() override {
    WebKitFrame* frame = Frame();
    if (!frame) return {};
    const char* uri = webkit_frame_get_uri(frame);
    CefString result(uri ? uri : "");
    g_object_unref(frame);
    return result;
  }
  bool IsMain() override {
    WebKitFrame* frame = Frame();
    if (!frame) return false;
    const bool main = webkit_frame_is_main_frame(frame);
    g_object_unref(frame);
    return main;
  }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }

 private:
  // A new reference, or null once the frame is gone.
  WebKitFrame* Frame() { return static_cast<WebKitFrame*>(g_weak_ref_get(&frame_)); }

  // This is a strong reference: the frame object keeps its browser object alive, while the
  // engine's page and frame are held only weakly.
  CefRefPtr<CefBrowser> browser_;
  GWeakRef frame_;
  IMPLEMENT_REFCOUNTING(RendererFrame);
};

// This map has one entry per live page. It is allocated once and never destroyed, so the
// page-finalization callback below can always reach it.
std::map<WebKitWebPage*, CefRefPtr<RendererBrowser>>& Browsers() {
  static auto* browsers = new std::map<WebKitWebPage*, CefRefPtr<RendererBrowser>>();
  return *browsers;
}

}  // namespace

// Returns the cached browser, or creates one. On creation it registers a weak-reference callback
// that erases the entry when the page is finalized, so a later page at the same address gets a new
// browser.
CefRefPtr<CefBrowser> BrowserForPage(WebKitWebPage* page) {
  if (!page) return nullptr;
  auto& browsers = Browsers();
  auto it = browsers.find(page);
  if (it != browsers.end()) return it->second.get();
  CefRefPtr<RendererBrowser> browser = new RendererBrowser(page);
  browsers.emplace(page, browser);
  g_object_weak_ref(
      G_OBJECT(page), [](gpointer, GObject* gone) {
        Browsers().erase(reinterpret_cast<WebKitWebPage*>(gone));
      },
      nullptr);
  return browser.get();
}

// Each call makes a new frame object. A null page gives a frame whose GetBrowser returns null,
// because BrowserForPage returns null for it.
CefRefPtr<CefFrame> FrameFor(WebKitWebPage* page, WebKitFrame* frame) {
  if (!frame) return nullptr;
  return new RendererFrame(BrowserForPage(page), frame);
}
