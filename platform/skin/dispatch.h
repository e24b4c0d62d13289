#pragma once
// Delivery of one message to a window's HandleMessage on the main thread.
#include <optional>

#include "platform/os/win_types.h"

class CPaintManagerUI;
class WindowImplBase;
struct TNotifyUI;

namespace skin {

// nullopt for a stale handle. Child windows take every message and answer 0.
std::optional<LRESULT> DispatchToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The kit's access to a window object's private state.
class WindowAccess {
 public:
  // HandleMessage, counted as a dispatch in progress.
  static LRESULT Deliver(WindowImplBase& window, HWND hwnd, UINT msg, WPARAM wParam,
                         LPARAM lParam);
  // Notify, counted the same way.
  static void DeliverNotify(WindowImplBase& window, HWND hwnd, TNotifyUI& notification);
  static CPaintManagerUI& PaintManager(WindowImplBase& window);
  // The window was destroyed: OnFinalMessage now, or when the dispatch in progress ends.
  static void Finish(WindowImplBase& window, HWND hwnd);
};

}  // namespace skin
