#pragma once
// Layer-internal: downloads of the runtime's views go to the client's OnBeforeDownload and,
// when it continues with the dialog, through a save dialog. Main thread only.
#include "platform/browser/runtime.h"

void ConnectDownloads(BrowserRuntime& runtime);
// Closes the open save dialogs, cancelling their downloads.
void CloseSaveDialogs(BrowserRuntime& runtime);
