/*
 * Routes messages and notifications to window objects and defers their final cleanup. Deliver and
 * DeliverNotify wrap each call in Counted, which raises the window's dispatch depth while the call
 * runs. Finish clears the window's handle. While a dispatch is in progress, it only marks
 * OnFinalMessage as pending, and the outermost Counted call runs it after the handler returns.
 */
#include "platform/skin/dispatch.h"

#include "platform/skin/handle_table.h"
#include "platform/skin/top_window.h"
#include "platform/skin/window_impl_base.h"

namespace skin {
namespace {

// Runs `call` as a dispatch to `window`: a window destroyed inside gets its OnFinalMessage
// (which may delete the object) only once the outermost dispatch has returned.
template <typename Call>
auto Counted(WindowImplBase& window, HWND hwnd, int& depth, bool& finalPending, Call call) {
  ++depth;
  auto result = call();
  // Example: a HandleMessage call that leads to Finish runs at depth 1. Finish sets the pending
  // flag; here the depth returns to 0 and OnFinalMessage runs once.
  if (--depth == 0 && finalPending) {
    finalPending = false;
    window.OnFinalMessage(hwnd);
  }
  return result;
}

}  // namespace

std::optional<LRESULT> DispatchToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (TopWindow* top = LookupTop(hwnd)) {
    return WindowAccess::Deliver(top->Owner(), hwnd, msg, wParam, lParam);
  }
  if (LookupChild(hwnd)) return 0;
  return std::nullopt;
}

LRESULT WindowAccess::Deliver(WindowImplBase& window, HWND hwnd, UINT msg, WPARAM wParam,
                              LPARAM lParam) {
  return Counted(window, hwnd, window.m_nDispatchDepth, window.m_bFinalPending,
                 [&] { return window.HandleMessage(msg, wParam, lParam); });
}

void WindowAccess::DeliverNotify(WindowImplBase& window, HWND hwnd, TNotifyUI& notification) {
  Counted(window, hwnd, window.m_nDispatchDepth, window.m_bFinalPending, [&] {
    window.Notify(notification);
    return 0;
  });
}

CPaintManagerUI& WindowAccess::PaintManager(WindowImplBase& window) {
  return window.m_PaintManager;
}

void WindowAccess::Finish(WindowImplBase& window, HWND hwnd) {
  window.m_hWnd = nullptr;
  if (window.m_nDispatchDepth > 0) {
    window.m_bFinalPending = true;
  } else {
    window.OnFinalMessage(hwnd);
  }
}

}  // namespace skin
