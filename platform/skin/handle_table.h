#pragma once
// The one table of window handles. A handle is a slot index and the slot's generation, so a
// handle whose window is gone (even if its slot was reused) is recognised as stale.
// Thread-safe; the objects it points to are only used on the main thread.
#include <string>

#include "platform/os/win_types.h"

namespace skin {

class TopWindow;
class ChildWindow;

HWND AllocateHandle(TopWindow* window, std::u16string className, std::u16string caption);
HWND AllocateHandle(ChildWindow* window);
// The handle is stale from now on.
void ReleaseHandle(HWND hwnd);
bool IsLiveHandle(HWND hwnd);
// nullptr for stale handles and handles of the other kind. Main thread.
TopWindow* LookupTop(HWND hwnd);
ChildWindow* LookupChild(HWND hwnd);
HWND FindTopWindow(const char16_t* className, const char16_t* caption);

}  // namespace skin
