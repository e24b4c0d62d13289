/* A second web-process module for the start-up tests, copied beside the client's own renderer
 * module: the engine loads every module of the program folder into each web process and hands
 * each the same initialisation data, the command line the client built for that process. This
 * one writes that command line, blank-separated, to "web-process-<pid>.args" in its folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    const GVariant* userData) {
  (void)extension;
  Dl_info self;
  if (!dladdr((void*)webkit_web_extension_initialize_with_user_data, &self) || !self.dli_fname)
    return;
  char* path = strdup(self.dli_fname);
  char file[4096], partial[4200];
  snprintf(file, sizeof file, "%s/web-process-%d.args", dirname(path), (int)getpid());
  free(path);
  snprintf(partial, sizeof partial, "%s.tmp", file);
  FILE* out = fopen(partial, "w");
  if (!out) return;
  GVariant* data = (GVariant*)userData;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** words = g_variant_get_strv(data, &count);
    for (gsize i = 0; i < count; ++i) fprintf(out, "%s%s", i ? " " : "", words[i]);
    g_free(words);
  } else {
    fputs("(no command line)", out);
  }
  if (fclose(out) == 0) rename(partial, file); /* the test sees the whole line or nothing */
}
