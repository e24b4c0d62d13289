// The stack of current script contexts.
#include "platform/browser/current_context.h"

#include <vector>

namespace {

std::vector<JSCContext*>& Stack() {
  // Allocated on the heap and never freed, so the stack stays usable during static destruction at
  // process exit.
  static auto* stack = new std::vector<JSCContext*>();
  return *stack;
}

}  // namespace

JSCContext* CurrentJscContext() {
  const auto& stack = Stack();
  return stack.empty() ? nullptr : stack.back();
}

void PushCurrentContext(JSCContext* context) {
  Stack().push_back(JSC_CONTEXT(g_object_ref(context)));
}

bool PopCurrentContext(JSCContext* context) {
  auto& stack = Stack();
  if (stack.empty() || stack.back() != context) return false;
  stack.pop_back();
  g_object_unref(context);
  return true;
}

// The depth is recorded before the push, so the destructor unwinds to exactly this level.
ScopedCurrentContext::ScopedCurrentContext(JSCContext* context) : depth_(Stack().size()) {
  PushCurrentContext(context);
}

ScopedCurrentContext::~ScopedCurrentContext() {
  auto& stack = Stack();
  // Releases every entry above the recorded depth, the scope's own context included; for example,
  // depth 2 with the stack grown to 5 gives three unrefs.
  while (stack.size() > depth_) {
    g_object_unref(stack.back());
    stack.pop_back();
  }
}
