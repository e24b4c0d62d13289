// Browsers of the client process: the main frame, loads, closing.
#include "platform/browser/browser_impl.h"

#include "platform/browser/message_variant.h"
#include "platform/skin/messages.h"

namespace {

// The view's data key of the browser showing it (a plain pointer, cleared at Close).
constexpr char kBrowserKey[] = "vemlo-browser";

// The one frame the client process can address: the view's main frame.
class MainFrame : public CefFrame {
 public:
  // Holds a strong reference, so a frame kept by a handler keeps its browser alive; every call
  // forwards to the browser, which ignores loads once closed.
  explicit MainFrame(CefRefPtr<BrowserImpl> browser) : browser_(std::move(browser)) {}

  void LoadURL(const CefString& url) override { browser_->LoadUrl(url); }
  void LoadString(const CefString& html, const CefString& url) override {
    browser_->LoadString(html, url);
  }
  CefString GetURL() override { return browser_->Url(); }
  bool IsMain() override { return true; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }

 private:
  CefRefPtr<BrowserImpl> browser_;
  IMPLEMENT_REFCOUNTING(MainFrame);
};

}  // namespace

// The identifier is the view's page id, which a renderer-side browser for the same page also
// reports, so IsSame matches across processes.
BrowserImpl::BrowserImpl(WebKitWebView* view, HWND hwnd, CefRefPtr<CefClient> client,
                         BrowserOwner& owner)
    : view_(view),
      hwnd_(hwnd),
      client_(std::move(client)),
      owner_(owner),
      identifier_(static_cast<int>(webkit_web_view_get_page_id(view))) {
  // A plain pointer without a reference; Close clears it before the view is released, so FromView
  // never returns a closed browser.
  g_object_set_data(G_OBJECT(view), kBrowserKey, this);
}

// Each call makes a new frame object, so two frames of one browser are never the same pointer.
CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return new MainFrame(this); }

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == identifier_;
}

bool BrowserImpl::SendProcessMessage(CefProcessId targetProcess,
                                     CefRefPtr<CefProcessMessage> message) {
  // view_ is null after Close, so a closed browser refuses every message.
  if (targetProcess != PID_RENDERER || !view_ || !message || message->GetName().empty()) {
    return false;
  }
  WebKitUserMessage* userMessage = webkit_user_message_new(
      message->GetName().ToString().c_str(), ListToVariant(*message->GetArgumentList()));
  webkit_web_view_send_message_to_page(view_, userMessage, nullptr, nullptr, nullptr);
  return true;
}

void BrowserImpl::Reload() {
  if (!view_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
  // The engine reloads its current history entry (for an error page: the failed address). A
  // load that never committed has no entry of its own yet: its address is loaded again.
  if (current && g_strcmp0(webkit_back_forward_list_item_get_uri(current), uri) == 0) {
    webkit_web_view_reload(view_);
  } else if (uri && *uri) {
    webkit_web_view_load_uri(view_, uri);
  }
}

bool BrowserImpl::IsLoading() { return view_ && webkit_web_view_is_loading(view_); }

void BrowserImpl::SetLoadCommitLimit(int milliseconds) {
  // Negative values count as 0, meaning no limit.
  events_.commitLimitMs = milliseconds > 0 ? milliseconds : 0;
}

CefRefPtr<BrowserImpl> BrowserImpl::FromView(WebKitWebView* view) {
  // Wrapping in CefRefPtr adds a reference; a view without a browser, or with a closed one, gives
  // null.
  return view ? static_cast<BrowserImpl*>(g_object_get_data(G_OBJECT(view), kBrowserKey)) : nullptr;
}

void BrowserImpl::StartAfterCreated(const CefString& url) {
  initialUrl_ = url.ToString();
  // Reference kept until the idle source is destroyed, either after it runs or when Close removes
  // it.
  AddRef();  // released by the source's destroy notify
  afterCreatedSource_ = g_idle_add_full(
      G_PRIORITY_DEFAULT, &BrowserImpl::RunAfterCreated, this,
      [](gpointer data) { static_cast<BrowserImpl*>(data)->Release(); });
}

gboolean BrowserImpl::RunAfterCreated(gpointer data) {
  auto* self = static_cast<BrowserImpl*>(data);
  // Cleared first, so a Close called from OnAfterCreated does not remove the source that is
  // running.
  self->afterCreatedSource_ = 0;
  self->FireAfterCreated();
  // The handler may have closed the browser inside OnAfterCreated; no load starts then.
  if (!self->closed_ && !self->initialUrl_.empty()) self->LoadUrl(self->initialUrl_);
  return G_SOURCE_REMOVE;
}

void BrowserImpl::FireAfterCreated() {
  // Runs once, whether reached from the idle source or from Close.
  if (afterCreatedDone_) return;
  afterCreatedDone_ = true;
  if (CefRefPtr<CefLifeSpanHandler> handler = client_ ? client_->GetLifeSpanHandler() : nullptr) {
    handler->OnAfterCreated(this);
  }
}

void BrowserImpl::Close(bool viewDestroyed) {
  if (closed_) return;
  closed_ = true;
  // OnBrowserClosing may drop the owner's last reference; this keeps the object alive until Close
  // returns.
  CefRefPtr<BrowserImpl> keepAlive(this);
  if (afterCreatedSource_) {
    // Removing the source runs its destroy notify, which releases the reference from
    // StartAfterCreated.
    g_source_remove(afterCreatedSource_);
    afterCreatedSource_ = 0;
  }
  FireAfterCreated();  // the handler always sees a browser created before it closes
  CefRefPtr<CefLifeSpanHandler> handler = client_ ? client_->GetLifeSpanHandler() : nullptr;
  if (handler) handler->DoClose(this);

  owner_.OnBrowserClosing(*this);
  g_object_set_data(G_OBJECT(view_), kBrowserKey, nullptr);
  // A view destroyed with its parent window takes its child window with it, so the window is
  // destroyed only otherwise.
  if (!viewDestroyed && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  g_object_unref(view_);
  view_ = nullptr;
  hwnd_ = nullptr;
  // Called after view and window are cleared, so the handler sees a null window handle.
  if (handler) handler->OnBeforeClose(this);
  client_ = nullptr;
}

void BrowserImpl::LoadUrl(const CefString& url) {
  if (!view_ || url.empty()) return;
  webkit_web_view_load_uri(view_, url.ToString().c_str());
}

void BrowserImpl::LoadString(const CefString& html, const CefString& url) {
  if (!view_) return;
  const std::string address = url.ToString();
  // Marks that the client answered the failure with its own page, as the event code checks during
  // OnLoadError.
  if (events_.failingUri && address == events_.failingUri) events_.errorPageShown = true;
  webkit_web_view_load_alternate_html(view_, html.ToString().c_str(), address.c_str(), nullptr);
}

CefString BrowserImpl::Url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // Empty once closed or before the view has an address.
  return CefString(uri ? uri : "");
}
