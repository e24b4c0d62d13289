#pragma once
// Layer-internal: downloads of a web context's views go to the client's OnBeforeDownload and,
// when it continues with the dialog, through a save dialog. Main thread only; one context at
// a time (the runtime's).
#include <webkit2/webkit2.h>

void ConnectDownloads(WebKitWebContext* context);
// Disconnects the context's downloads and closes the open save dialogs, cancelling their
// downloads. A dialog asked for later is not shown; its download is cancelled.
void EndDownloads(WebKitWebContext* context);
