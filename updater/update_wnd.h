#pragma once
// The updater's one window: progress of the current file, the file count, and the update job
// that drives them (the job's steps live in update_job.cpp).
//
// Threads: the main thread creates the window, runs StartUpdate, the message loop and every
// HandleMessage call, and alone writes g_nCurrentFile and g_nTotalFiles and starts download
// threads. Exactly one download thread works at a time; it reaches the window only through
// SendMessage (it waits until the main thread has handled the message).
#include <atomic>
#include <string>
#include <vector>

#include "platform/skin/window_impl_base.h"
#include "shared/version_check.h"

// Reports from the download thread to the window.
constexpr UINT WM_UPDATE_PROGRESS = 1010;   // wParam: percentage of the current file, 0..100
constexpr UINT WM_UPDATE_FAILED = 1011;     // the current download failed
constexpr UINT WM_UPDATE_FILE_DONE = 1012;  // the current file is downloaded and in place

extern HWND g_hUpdateWnd;    // set once by InitWindow, before any download thread exists
extern int g_nCurrentFile;   // 1-based number of the file being downloaded
extern int g_nTotalFiles;    // number of files in the download list
// Set on the main thread when the user closes the window; the download thread then stops.
extern std::atomic<bool> g_bUpdateCancelled;

class CUpdateWnd : public WindowImplBase {
 public:
  CUpdateWnd() = default;
  ~CUpdateWnd() override = default;

  const char16_t* GetWindowClassName() const override { return u"CUpdateWnd"; }
  std::u16string GetSkinFile() override { return u"update.xml"; }
  std::u16string GetSkinFolder() override { return u""; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Fetches the download list (synchronously, on the main thread) and starts the first
  // download; posts the quit message when there is nothing to do.
  void StartUpdate();
  // "(current/total)" in "lab_count". A count longer than 9 characters shows cut to its first
  // 9, for instance "(1234567/" for the 1,234,567th of 2,000,000 files.
  void UpdateCountLabel();

  std::vector<UpdateFileInfo> m_vecFiles;  // filled once by StartUpdate, then only read
  std::string m_strUpdateKey;              // base64 Ed25519 public key, or empty; set with m_vecFiles

 private:
  void OnFileDone();
  void OnUserClose();

  CProgressUI* m_pProgress = nullptr;
  CControlUI* m_pLabValue = nullptr;
  CControlUI* m_pLabCount = nullptr;
};
