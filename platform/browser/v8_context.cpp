// Script contexts.
#include "platform/browser/v8_context.h"

#include "platform/browser/current_context.h"
#include "platform/browser/renderer_browser.h"
#include "platform/browser/v8_value.h"

namespace {

// The link is stored on the JSCContext under the first key, and the context on the WebKitFrame
// under the second.
constexpr char kFrameLinkKey[] = "vemlo-frame-link";
constexpr char kContextKey[] = "vemlo-js-context";

// Both fields are weak references, so a context never keeps its page or frame alive. FreeFrameLink
// clears them when the context drops the data.
struct FrameLink {
  GWeakRef page;
  GWeakRef frame;
};

void FreeFrameLink(gpointer data) {
  auto* link = static_cast<FrameLink*>(data);
  g_weak_ref_clear(&link->page);
  g_weak_ref_clear(&link->frame);
  delete link;
}

class V8Context : public CefV8Context {
 public:
  // Holds a strong reference to the context for the wrapper's whole life.
  explicit V8Context(JSCContext* context) : context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~V8Context() override { g_object_unref(context_); }

  // Null when the context was never linked or its page is gone, because BrowserForPage returns
  // null for a null page.
  CefRefPtr<CefBrowser> GetBrowser() override {
    WebKitWebPage* page = LinkedPage();
    CefRefPtr<CefBrowser> browser = BrowserForPage(page);
    if (page) g_object_unref(page);
    return browser;
  }
  CefRefPtr<CefFrame> GetFrame() override {
    auto* link = static_cast<FrameLink*>(g_object_get_data(G_OBJECT(context_), kFrameLinkKey));
    if (!link) return nullptr;
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&link->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&link->frame));
    // Both the page and the frame must still exist, otherwise the result is null.
    CefRefPtr<CefFrame> result = page && frame ? FrameFor(page, frame) : nullptr;
    if (frame) g_object_unref(frame);
    if (page) g_object_unref(page);
    return result;
  }
  CefRefPtr<CefV8Value> GetGlobal() override {
    JSCValue* global = jsc_context_get_global_object(context_);
    CefRefPtr<CefV8Value> result = WrapValue(global);
    g_object_unref(global);
    return result;
  }
  bool Enter() override {
    PushCurrentContext(context_);
    return true;
  }
  // Enter always reports success, while Exit returns whatever PopCurrentContext says for this
  // context.
  bool Exit() override { return PopCurrentContext(context_); }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    auto* other = dynamic_cast<V8Context*>(that.get());
    // Two wrappers are the same when they hold the same JSCContext pointer. A wrapper of another
    // implementation never matches.
    return other && other->context_ == context_;
  }

 private:
  WebKitWebPage* LinkedPage() {
    auto* link = static_cast<FrameLink*>(g_object_get_data(G_OBJECT(context_), kFrameLinkKey));
    return link ? static_cast<WebKitWebPage*>(g_weak_ref_get(&link->page)) : nullptr;
  }

  JSCContext* context_;
  IMPLEMENT_REFCOUNTING(V8Context);
};

}  // namespace

void LinkContextToFrame(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame) {
  auto* link = new FrameLink();
  g_weak_ref_init(&link->page, page);
  g_weak_ref_init(&link->frame, frame);
  // Setting the data again on a context frees the earlier link through FreeFrameLink.
  g_object_set_data_full(G_OBJECT(context), kFrameLinkKey, link, FreeFrameLink);
  // The frame keeps its document's context wrapper (and with it the link) until the next one.
  g_object_set_data_full(G_OBJECT(frame), kContextKey, g_object_ref(context), g_object_unref);
}

CefRefPtr<CefV8Context> WrapContext(JSCContext* context) {
  return context ? new V8Context(context) : nullptr;
}

// Makes a fresh wrapper on each call, or returns null when no context is current.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return WrapContext(CurrentJscContext()); }

bool CefV8Context::InContext() { return CurrentJscContext() != nullptr; }
