/*
 * Definitions of the shared window handles, null until assigned.
 */
#include "client/window/messages.h"

HWND g_hMainWnd = nullptr;
HWND g_hBrowserWnd = nullptr;
