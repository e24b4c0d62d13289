#pragma once
// Layer-internal (renderer): script contexts over JSCContext (the current one is kept by
// current_context.h). Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

#include "platform/browser/cef_v8.h"

// Remembers the page and frame of `context` (for GetBrowser/GetFrame) and keeps the context's
// wrapper alive as long as the frame shows its document.
void LinkContextToFrame(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame);
CefRefPtr<CefV8Context> WrapContext(JSCContext* context);
