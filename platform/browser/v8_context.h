#pragma once
// Layer-internal (renderer): script contexts over JSCContext, and the stack of current
// contexts (native calls, OnContextCreated, Enter/Exit). Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

#include <cstddef>

#include "platform/browser/cef_v8.h"

// Remembers the page and frame of `context` (for GetBrowser/GetFrame) and keeps the context's
// wrapper alive as long as the frame shows its document.
void LinkContextToFrame(JSCContext* context, WebKitWebPage* page, WebKitFrame* frame);
CefRefPtr<CefV8Context> WrapContext(JSCContext* context);
// The innermost current context (no new reference), or null.
JSCContext* CurrentJscContext();

// Makes `context` current for the scope's life; contexts entered and not exited inside the
// scope are dropped with it.
class ScopedCurrentContext {
 public:
  explicit ScopedCurrentContext(JSCContext* context);
  ~ScopedCurrentContext();
  ScopedCurrentContext(const ScopedCurrentContext&) = delete;
  ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;

 private:
  size_t depth_;  // stack size before the scope
};
