#pragma once
// The vocabulary by which the browser event handler, the renderer bridge and other programs
// reach the main frame window: the process-wide window handles and the frame's private
// window messages.
#include "platform/os/win_types.h"

// The main frame window; written once on the main thread when the frame is created.
extern HWND g_hMainWnd;
// The browser's own window inside the frame; written and read only on the main thread.
extern HWND g_hBrowserWnd;

// From the browser event handler (wParam: the browser's window handle).
constexpr UINT WM_BROWSER_ADDRESS = WM_APP + 1;  // sent; lParam: new address, UTF-16, zero-terminated
constexpr UINT WM_BROWSER_LOADING = WM_APP + 2;  // posted; lParam: can-go-back << 16 | can-go-forward
constexpr UINT WM_BROWSER_TITLE = WM_APP + 3;    // sent; lParam: new title, UTF-16, zero-terminated
constexpr UINT WM_BROWSER_CREATED = WM_APP + 4;  // posted; lParam 0

// Accepted from any sender.
constexpr UINT WM_CLEAR_CACHE_RESTART = WM_USER + 9;  // wParam, lParam ignored
constexpr UINT WM_QUIT_CLIENT = WM_USER + 11;         // wParam, lParam ignored

constexpr UINT WM_BROWSER_DOCLOSE = WM_USER + 13;  // posted; wParam: browser window handle
constexpr UINT WM_TITLE_COLOR = WM_USER + 16;      // posted; wParam: colour 0xAARRGGBB

// Accepted from any sender.
constexpr UINT WM_FRAME_RESTORE = WM_USER + 17;   // wParam: width in tenths of the screen (unsigned) or 0;
                                                  // lParam: height in tenths of the screen (signed)
constexpr UINT WM_FRAME_MAXIMIZE = WM_USER + 18;  // wParam, lParam ignored
constexpr UINT WM_FRAME_SHOW = WM_USER + 20;      // un-minimise, raise, focus; wParam, lParam ignored

constexpr UINT WM_TITLE_TEXT = WM_USER + 19;  // sent; wParam: pointer to UTF-8 text, zero-terminated

static_assert(WM_BROWSER_ADDRESS == 0x8001 && WM_BROWSER_CREATED == 0x8004);
static_assert(WM_CLEAR_CACHE_RESTART == 0x0409 && WM_QUIT_CLIENT == 0x040B &&
              WM_BROWSER_DOCLOSE == 0x040D && WM_TITLE_COLOR == 0x0410 &&
              WM_FRAME_RESTORE == 0x0411 && WM_FRAME_MAXIMIZE == 0x0412 && WM_TITLE_TEXT == 0x0413);
