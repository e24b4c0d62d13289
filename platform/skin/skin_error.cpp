#include "platform/skin/skin_error.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skin {

void FailSkinLoad(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "skin: cannot load %s: %s\n", path.c_str(), reason.c_str());
  const char* quiet = std::getenv("VEMLO_NO_ERROR_DIALOG");
  if (!(quiet && std::strcmp(quiet, "1") == 0)) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "界面文件无法加载");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n%s", path.c_str(),
                                             reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Vemlo");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Nobody may be there to answer (an unattended start): the dialog gives up by itself.
    g_timeout_add_seconds(
        10,
        [](gpointer data) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_CLOSE);
          return G_SOURCE_REMOVE;
        },
        dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
  }
  std::fflush(nullptr);
  // Other threads may still run; end without running static destructors under them.
  std::_Exit(1);
}

}  // namespace skin
