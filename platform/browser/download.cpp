// Downloads: OnBeforeDownload with the download's item and callback, and the save dialog.
#include "platform/browser/download.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/browser/browser_impl.h"

namespace {

// Data keys on each save dialog: the download it saves (with a reference), and a mark set once a
// destination was chosen.
constexpr char kDownloadKey[] = "vemlo-download";
constexpr char kDecidedKey[] = "vemlo-download-decided";

// Between ConnectDownloads and EndDownloads: the context and its open save dialogs.
WebKitWebContext* g_context = nullptr;
// A dialog is added when shown and removed by its destroy handler, so the list holds exactly the
// dialogs still open.
std::vector<GtkWidget*> g_saveDialogs;

// Holds a reference on the download. The URL and MIME type are read live from its request and
// response and are empty when either is missing; the suggested name is fixed at creation.
class DownloadItem : public CefDownloadItem {
 public:
  DownloadItem(WebKitDownload* download, const char* suggestedName)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
        suggestedName_(suggestedName ? suggestedName : "") {}
  ~DownloadItem() override { g_object_unref(download_); }

  CefString GetURL() override {
    WebKitURIRequest* request = webkit_download_get_request(download_);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return CefString(uri ? uri : "");
  }
  CefString GetSuggestedFileName() override { return suggestedName_; }
  CefString GetMimeType() override {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return CefString(type ? type : "");
  }

 private:
  WebKitDownload* download_;
  CefString suggestedName_;
  IMPLEMENT_REFCOUNTING(DownloadItem);
};

// The file name the dialog proposes: the last component of `path` (for an address, of its
// decoded path, without query and fragment), else the engine's suggestion.
std::string ProposedName(const std::string& path, const std::string& suggested) {
  std::string text = path;
  if (text.find("://") != std::string::npos) {
    text = text.substr(0, text.find_first_of("?#"));
    if (gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr)) {
      text = decoded;
      g_free(decoded);
    }
  }
  const size_t slash = text.find_last_of("/\\");
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  // A path ending in a separator, or naming "." or "..", falls back to the engine's suggestion,
  // which may itself be empty.
  if (name.empty() || name == "." || name == "..") name = suggested;
  // Percent-decoding can produce invalid UTF-8; invalid bytes are replaced so the chooser gets
  // valid text.
  gchar* valid = g_utf8_make_valid(name.c_str(), -1);
  name = valid;
  g_free(valid);
  return name;
}

// Cancel, closing the dialog, or accepting without a file leaves the decided mark unset, so the
// destroy handler cancels the download.
void OnSaveResponse(GtkDialog* dialog, gint response, gpointer) {
  auto* download = static_cast<WebKitDownload*>(g_object_get_data(G_OBJECT(dialog), kDownloadKey));
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // The dialog has already asked before replacing an existing file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, file);
      // The mark keeps OnSaveDialogDestroyed from cancelling the download that now has its
      // destination.
      g_object_set_data(G_OBJECT(dialog), kDecidedKey, GINT_TO_POINTER(1));
      g_free(file);
    }
  }
  // Destroying the dialog runs OnSaveDialogDestroyed, which decides whether the download is
  // cancelled and takes the dialog off the list.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void OnSaveDialogDestroyed(GtkWidget* dialog, gpointer) {
  if (!g_object_get_data(G_OBJECT(dialog), kDecidedKey)) {
    webkit_download_cancel(
        static_cast<WebKitDownload*>(g_object_get_data(G_OBJECT(dialog), kDownloadKey)));
  }
  // The dialog leaves the list here; EndDownloads walks a copy for this reason.
  std::erase(g_saveDialogs, dialog);
}

void ShowSaveDialog(WebKitDownload* download, const std::string& proposedName) {
  // After EndDownloads no dialog is shown; the download is cancelled instead.
  if (!g_context) {
    webkit_download_cancel(download);
    return;
  }
  GtkWindow* owner = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The dialog is owned by the view's window only when the view sits inside a real toplevel
    // window; otherwise it has no owner.
    if (gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) owner = GTK_WINDOW(top);
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", owner,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Starts in the user's download folder, or in the home folder when there is none.
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
  // The dialog keeps its own reference on the download, released with its data, so the download
  // outlives the callback that opened the dialog.
  g_object_set_data_full(G_OBJECT(dialog), kDownloadKey, g_object_ref(download), g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnSaveDialogDestroyed), nullptr);
  g_saveDialogs.push_back(dialog);
  gtk_widget_show(dialog);
}

// Only the first Continue takes effect. If the last reference goes without any Continue, the
// destructor cancels the download, which covers a client with no handler and a handler that drops
// the callback.
class BeforeDownloadCallback : public CefBeforeDownloadCallback {
 public:
  BeforeDownloadCallback(WebKitDownload* download, const char* suggestedName)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
        suggestedName_(suggestedName ? suggestedName : "") {}
  ~BeforeDownloadCallback() override {
    if (!continued_) webkit_download_cancel(download_);
    g_object_unref(download_);
  }

  void Continue(const CefString& downloadPath, bool showDialog) override {
    if (continued_) return;
    continued_ = true;
    const std::string path = downloadPath.ToString();
    if (showDialog) {
      ShowSaveDialog(download_, ProposedName(path, suggestedName_));
    } else if (g_path_is_absolute(path.c_str())) {
      webkit_download_set_destination(download_, path.c_str());
    } else {
      webkit_download_cancel(download_);
    }
  }

 private:
  WebKitDownload* download_;
  std::string suggestedName_;
  bool continued_ = false;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallback);
};

// Answered later: the download waits until a destination is set or it is cancelled.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
  // The browser and handler may be null; the callback is still made so that dropping it cancels
  // the download.
  CefRefPtr<BrowserImpl> browser = BrowserImpl::FromView(webkit_download_get_web_view(download));
  CefRefPtr<CefClient> client = browser ? browser->Client() : nullptr;
  CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
  CefRefPtr<BeforeDownloadCallback> callback =
      new BeforeDownloadCallback(download, suggestedName);
  // With no handler, the local reference is the only one, so the callback's destructor cancels the
  // download when this function returns.
  if (handler) {
    handler->OnBeforeDownload(browser.get(), new DownloadItem(download, suggestedName),
                              CefString(suggestedName ? suggestedName : ""), callback.get());
  }
  return TRUE;  // dropping the last callback reference without Continue cancels
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Each download gets its own decide-destination handler; the context only announces that a
  // download started.
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

}  // namespace

void ConnectDownloads(WebKitWebContext* context) {
  // A non-null context is the connected state that ShowSaveDialog checks.
  g_context = context;
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

void EndDownloads(WebKitWebContext* context) {
  // Only the download-started handler is removed; decide-destination handlers already connected
  // still run, but with the context cleared their dialogs are not shown.
  g_signal_handlers_disconnect_by_func(context, reinterpret_cast<gpointer>(OnDownloadStarted),
                                       nullptr);
  g_context = nullptr;
  const std::vector<GtkWidget*> dialogs = g_saveDialogs;  // each leaves the list as it goes
  for (GtkWidget* dialog : dialogs) gtk_widget_destroy(dialog);
}
