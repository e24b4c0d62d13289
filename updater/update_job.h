#pragma once
// The update job's steps: one download thread per file, the transfer callbacks, and the start
// of the client at the end. See update_wnd.h for the threads.
#include <curl/curl.h>

#include <string>

#include "platform/os/win_types.h"
#include "shared/version_check.h"

class CUpdateWnd;

// Starts a thread that downloads entry g_nCurrentFile of the window's list; not waited for.
void StartDownloadThread(CUpdateWnd* pWnd);
// Thread routine: downloads exactly one file, entry g_nCurrentFile.
int DownloadThreadProc(CUpdateWnd* pWnd);
// Downloads one entry into its temporary file, checks it and renames it over the final name;
// reports WM_UPDATE_FILE_DONE or WM_UPDATE_FAILED to `hWnd`.
void DownloadFile(UpdateFileInfo info, HWND hWnd, const std::string& updateKey);

// Transfer callbacks (on the download thread, inside curl_easy_perform).
size_t WriteDataCallback(char* data, size_t size, size_t count, void* userdata);
int ProgressCallback(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow);
// The whole percentage dlnow of dltotal, truncated toward zero and at most 100; -1 when
// either amount is not above 0 (no length announced, nothing received yet).
int ProgressPercent(curl_off_t dltotal, curl_off_t dlnow);

// Starts the program at `path` without arguments; when that fails, hands the path to
// /usr/bin/xdg-open.
void ShellOpenWithFallback(const std::u16string& path);
