#pragma once
// The updater's one window: progress of the current file, the file count, and when the update
// fails the reason, for a few seconds. It shows the update job through IUpdateJobEvents.
//
// Threads: the main thread creates the window and runs the message loop and every
// HandleMessage call; it alone writes g_nCurrentFile and g_nTotalFiles and touches controls.
// The job's thread calls the IUpdateJobEvents methods, which post a message to the window
// and return; reports that come before the window exists are kept and posted by InitWindow.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/skin/window_impl_base.h"
#include "updater/update_events.h"

// Reports from the job to the window (posted).
constexpr UINT WM_UPDATE_PROGRESS = 1010;    // wParam: percentage of the current file, 0..100
constexpr UINT WM_UPDATE_FAILED = 1011;      // the job ended without every file in place
constexpr UINT WM_UPDATE_FILE_START = 1012;  // wParam: number of the file now fetched, 1-based
constexpr UINT WM_UPDATE_LIST = 1013;        // wParam: number of files in the list
constexpr UINT WM_UPDATE_DONE = 1014;        // every file is in place
// The failure has been shown long enough: the loop ends.
constexpr UINT WM_UPDATE_SHOWN = 1015;

// How long a failure stays in the window.
constexpr int kFailureShownMilliseconds = 3000;

extern HWND g_hUpdateWnd;   // set once by InitWindow
extern int g_nCurrentFile;  // 1-based number of the file being fetched
extern int g_nTotalFiles;   // number of files in the list

class CUpdateWnd : public WindowImplBase, public IUpdateJobEvents {
 public:
  CUpdateWnd() = default;
  ~CUpdateWnd() override = default;

  const char16_t* GetWindowClassName() const override { return u"CUpdateWnd"; }
  std::u16string GetSkinFile() override { return u"update.xml"; }
  std::u16string GetSkinFolder() override { return u""; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // IUpdateJobEvents, called on the job's thread.
  void OnListRead(int totalFiles) override;
  void OnFileStarted(int fileNumber) override;
  void OnProgress(int percent) override;
  void OnJobEnded(const UpdateResult& result) override;
  bool IsCancelled() const override { return m_bCancelled; }

  // Stops the job at its next step (any thread); used when the window cannot be shown.
  void Cancel() { m_bCancelled = true; }
  // Shows the failure's sentence (the window comes back if it was hidden), then ends the
  // message loop after kFailureShownMilliseconds, or at once when the user closes the window.
  void ShowFailure(const UpdateResult& result);
  // True once the job has reported its end (any thread).
  bool HasEnded() const;
  // How the job ended; valid once HasEnded().
  UpdateResult Result() const;

  // "(current/total)" in "lab_count". A count longer than 9 characters shows cut to its first
  // 9, for instance "(1234567/" for the 1,234,567th of 2,000,000 files.
  void UpdateCountLabel();

 private:
  // Posts to the window, or keeps the message until the window exists. Any thread.
  void Report(UINT msg, WPARAM wParam);
  void OnUserClose();

  CProgressUI* m_pProgress = nullptr;
  CControlUI* m_pLabValue = nullptr;
  CControlUI* m_pLabCount = nullptr;
  CControlUI* m_pLabStatus = nullptr;   // "downloading ..."; hidden when a failure shows
  CControlUI* m_pLabMessage = nullptr;  // the failure's sentence

  std::atomic<bool> m_bCancelled{false};
  bool m_bShowingFailure = false;  // main thread

  mutable std::mutex m_mutex;  // guards the members below
  HWND m_hReportTo = nullptr;
  std::vector<std::pair<UINT, WPARAM>> m_vecEarly;
  UpdateResult m_result;
  bool m_bEnded = false;
};
