#pragma once
// Window handles and messages. Every window lives on the GTK main thread (the thread that
// started the kit). PostMessage queues from any thread and wakes the main loop; SendMessage
// from another thread blocks until the main thread has handled the message (or the window is
// destroyed first), and is a direct call on the main thread.
// A handle that no longer exists is an error the caller sees (false / nullopt), never a crash.
// Functions without a note about threads are for the main thread only.
#include <cstdint>
#include <optional>

#include "platform/os/win_types.h"

// Any thread. Fails for a handle that does not exist.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Any thread. nullopt for a handle that does not exist, or when the window is destroyed
// before the message reached it.
std::optional<LRESULT> SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Any thread. Ends the innermost running message loop; each loop that ends by it posts it
// again for the loop around it. A quit posted while no loop runs ends the next loop at once.
void PostQuitMessage(int exitCode);
// Any thread.
bool IsWindow(HWND hwnd);
// Destroys a window (a top-level window with its children, or a child window): its handle
// dies at once, WM_DESTROY reaches the window, then its OnFinalMessage runs.
bool DestroyWindow(HWND hwnd);
// Moves and sizes a top-level window (screen coordinates) or a child (its parent's client coordinates).
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);
// The window's rectangle in screen coordinates.
bool GetWindowRect(HWND hwnd, RECT* rect);
bool SetWindowTopmost(HWND hwnd, bool topmost);
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
// True while a top-level window is maximised.
bool IsZoomed(HWND hwnd);
// SM_CXSCREEN / SM_CYSCREEN: the primary screen's full size in pixels.
int GetSystemMetrics(int index);
// The first live top-level window whose class name (and, when given, caption) matches;
// nullptr when there is none. Any thread.
HWND FindWindowW(const char16_t* className, const char16_t* windowName);

// Extended style of a top-level window: only WS_EX_TOOLWINDOW (no taskbar or pager entry)
// and WS_EX_TOPMOST (kept above) have an effect. Returns the previous value, 0 on failure.
constexpr int GWL_EXSTYLE = -20;
std::int32_t SetWindowLongW(HWND hwnd, int index, std::int32_t value);
std::int32_t GetWindowLongW(HWND hwnd, int index);

// SPI_GETWORKAREA: the primary monitor's work area (the screen less panels and docks, in
// screen coordinates) into the RECT that `param` points to. False for other actions.
constexpr UINT SPI_GETWORKAREA = 0x0030;
bool SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni);

// Keys. A key pressed in an enabled top-level window reaches that window first, before its
// focused control, as WM_KEYDOWN with the key's code in wParam (lParam 0); a non-zero result
// of HandleMessage consumes the key, 0 lets the focused control have it (a focused button
// takes Return and Space as a click). Only keys with a code below are sent.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;  // also the keypad's Enter
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;  // Alt
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
// '0' to '9' and 'A' to 'Z' are their ASCII capitals; VK_F1 to VK_F12 follow one another.
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F5 = 0x74;
constexpr WPARAM VK_F12 = 0x7B;
// For VK_SHIFT, VK_CONTROL and VK_MENU: negative (the high bit set) while the key is held,
// as of the input event being handled; 0 otherwise and outside input events.
std::int16_t GetKeyState(int virtualKey);

// SetWindowPos: insertAfter HWND_TOPMOST / HWND_NOTOPMOST sets or clears keep-above
// (nullptr leaves it); the flags may skip the move or the size.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-2));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
