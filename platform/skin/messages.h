#pragma once
// Window handles and messages. Every window lives on the GTK main thread.
// PostMessage queues from any thread and wakes the main loop; SendMessage from another thread
// blocks until the window's thread has handled the message, and is a direct call on that thread.
// A handle that no longer exists is an error the caller sees (false / nullopt), never a crash.
#include <optional>

#include "platform/os/win_types.h"

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the innermost running message loop; each loop that ends by it posts it again outward.
void PostQuitMessage(int exitCode);
bool IsWindow(HWND hwnd);
// Moves and sizes a top-level window (screen coordinates) or a child (its parent's client coordinates).
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
bool SetWindowTopmost(HWND hwnd, bool topmost);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// SM_CXSCREEN / SM_CYSCREEN: the primary screen's full size in pixels.
int GetSystemMetrics(int index);
