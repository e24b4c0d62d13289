#pragma once
// Layer-internal (renderer): browsers and frames of a web process. A browser stands for a
// WebKitWebPage; its identifier is the page id, which the client process's browser shares.
// Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

#include "platform/browser/cef_browser.h"

// The one browser object of `page` (kept while the page lives), or null for a null page.
CefRefPtr<CefBrowser> BrowserForPage(WebKitWebPage* page);
// A frame object for `frame` of `page`.
CefRefPtr<CefFrame> FrameFor(WebKitWebPage* page, WebKitFrame* frame);
