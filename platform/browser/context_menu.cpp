// Context menus: the engine's menu as a CefMenuModel, the hit test as CefContextMenuParams.
#include "platform/browser/context_menu.h"

#include "platform/browser/browser_impl.h"

namespace {

// Holds its own reference on the engine's menu while the handler keeps the model, and Clear
// empties that menu itself, so whatever the handler leaves is what the engine shows.
class MenuModel : public CefMenuModel {
 public:
  explicit MenuModel(WebKitContextMenu* menu) : menu_(WEBKIT_CONTEXT_MENU(g_object_ref(menu))) {}
  ~MenuModel() override { g_object_unref(menu_); }

  bool Clear() override {
    webkit_context_menu_remove_all(menu_);
    return true;
  }
  size_t GetCount() override { return webkit_context_menu_get_n_items(menu_); }

 private:
  WebKitContextMenu* menu_;
  IMPLEMENT_REFCOUNTING(MenuModel);
};

class MenuParams : public CefContextMenuParams {
 public:
  MenuParams(GdkEvent* event, WebKitHitTestResult* hitTest) {
    gdouble x = 0, y = 0;
    // The coordinates stay 0 when there is no event or the event carries no position.
    if (event && gdk_event_get_coords(event, &x, &y)) {
      x_ = static_cast<int>(x);
      y_ = static_cast<int>(y);
    }
    if (hitTest) {
      const char* link = webkit_hit_test_result_get_link_uri(hitTest);
      const char* image = webkit_hit_test_result_get_image_uri(hitTest);
      const char* media = webkit_hit_test_result_get_media_uri(hitTest);
      link_ = CefString(link ? link : "");
      // The source URL prefers the image address over the media address; it is empty when the hit
      // has neither.
      source_ = CefString(image ? image : media ? media : "");
      editable_ = webkit_hit_test_result_context_is_editable(hitTest);
    }
  }

  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  CefString GetLinkUrl() override { return link_; }
  CefString GetSourceUrl() override { return source_; }
  bool IsEditable() override { return editable_; }

 private:
  int x_ = 0;
  int y_ = 0;
  CefString link_;
  CefString source_;
  bool editable_ = false;
  IMPLEMENT_REFCOUNTING(MenuParams);
};

}  // namespace

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                       WebKitHitTestResult* hitTest, gpointer data) {
  auto& browser = *static_cast<BrowserImpl*>(data);
  CefRefPtr<CefClient> client = browser.Client();
  CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
  if (!handler) return FALSE;
  // The local reference keeps the model alive for GetCount after the handler returns, even if the
  // handler dropped its own reference.
  CefRefPtr<MenuModel> model = new MenuModel(menu);
  handler->OnBeforeContextMenu(&browser, browser.GetMainFrame(), new MenuParams(event, hitTest),
                               model.get());
  // Returns TRUE, which suppresses the menu, only when the handler cleared every item; otherwise
  // the engine shows the menu as the handler left it. Without a handler the early FALSE shows the
  // engine's menu unchanged.
  return model->GetCount() == 0;
}
