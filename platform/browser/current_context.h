#pragma once
// Layer-internal (renderer): the stack of current script contexts (native calls,
// OnContextCreated, Enter/Exit), innermost last; each entry holds a reference on its context.
// Renderer main thread only.
#include <webkit2/webkit-web-extension.h>

#include <cstddef>

// The innermost current context (no new reference), or null.
JSCContext* CurrentJscContext();
// `context` becomes the innermost current context.
void PushCurrentContext(JSCContext* context);
// Leaves `context`; false (and no change) unless it is the innermost current context.
bool PopCurrentContext(JSCContext* context);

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
