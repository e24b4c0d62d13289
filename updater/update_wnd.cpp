// The progress window. Closing it while the job runs cancels the update: the window hides at
// once, the running transfer stops at its next progress report, no further file is fetched,
// and the job's end ends the loop. Closing it while a failure shows ends the loop at once.
#include "updater/update_wnd.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "shared/text_encoding.h"

HWND g_hUpdateWnd = nullptr;
int g_nCurrentFile = 1;
int g_nTotalFiles = 1;

void CUpdateWnd::InitWindow() {
  const HWND hWnd = GetHWND();
  SetWindowLongW(hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);  // no taskbar entry
  RECT rc;
  if (GetWindowRect(hWnd, &rc))
    SetWindowPos(hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0);
  m_pProgress = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(u"pro_gress"));
  m_pLabValue = m_PaintManager.FindControl(u"lab_value");
  m_pLabCount = m_PaintManager.FindControl(u"lab_count");
  m_pLabStatus = m_PaintManager.FindControl(u"lab_status");
  m_pLabMessage = m_PaintManager.FindControl(u"lab_message");
  g_hUpdateWnd = hWnd;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hReportTo = hWnd;
  for (const auto& [msg, wParam] : m_vecEarly) PostMessage(hWnd, msg, wParam, 0);
  m_vecEarly.clear();
}

void CUpdateWnd::Report(UINT msg, WPARAM wParam) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hReportTo) PostMessage(m_hReportTo, msg, wParam, 0);
  else m_vecEarly.emplace_back(msg, wParam);
}

void CUpdateWnd::OnListRead(int totalFiles) { Report(WM_UPDATE_LIST, static_cast<WPARAM>(totalFiles)); }

void CUpdateWnd::OnFileStarted(int fileNumber) {
  Report(WM_UPDATE_FILE_START, static_cast<WPARAM>(fileNumber));
}

void CUpdateWnd::OnProgress(int percent) { Report(WM_UPDATE_PROGRESS, static_cast<WPARAM>(percent)); }

void CUpdateWnd::OnJobEnded(const UpdateResult& result) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    m_bEnded = true;
  }
  Report(result.failure == UpdateFailure::None ? WM_UPDATE_DONE : WM_UPDATE_FAILED, 0);
}

bool CUpdateWnd::HasEnded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bEnded;
}

UpdateResult CUpdateWnd::Result() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_result;
}

LRESULT CUpdateWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_UPDATE_PROGRESS: {
      // A skin without "pro_gress" or "lab_value" just shows less.
      const int percent = static_cast<int>(wParam);
      if (m_pProgress) m_pProgress->SetValue(percent);
      if (m_pLabValue) {
        char text[20];
        std::snprintf(text, sizeof text, "%d", percent);
        m_pLabValue->SetText(Utf8ToWide(text) + u"%");
      }
      break;
    }
    case WM_UPDATE_LIST:
      g_nTotalFiles = static_cast<int>(wParam);
      UpdateCountLabel();
      break;
    case WM_UPDATE_FILE_START:
      g_nCurrentFile = static_cast<int>(wParam);
      UpdateCountLabel();
      break;
    case WM_UPDATE_SHOWN:
      PostQuitMessage(0);
      break;
    case WM_UPDATE_DONE:
    case WM_UPDATE_FAILED:
      // A failure already showing (the client could not be started after a job whose end is
      // only now replayed to a window built for that) keeps its time.
      if (m_bShowingFailure) break;
      // A cancel needs no message: the user has closed the window.
      if (msg == WM_UPDATE_DONE || m_bCancelled) PostQuitMessage(0);
      else ShowFailure(Result());
      break;
    case WM_CLOSE:
      OnUserClose();
      return 0;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CUpdateWnd::UpdateCountLabel() {
  if (!m_pLabCount) return;
  char text[10];  // snprintf cuts a longer count to its first 9 characters
  std::snprintf(text, sizeof text, "(%d/%d)", g_nCurrentFile, g_nTotalFiles);
  m_pLabCount->SetText(Utf8ToWide(text));
}

void CUpdateWnd::ShowFailure(const UpdateResult& result) {
  m_bShowingFailure = true;
  if (m_pLabStatus) m_pLabStatus->SetVisible(false);
  if (m_pLabMessage) {
    m_pLabMessage->SetText(FailureMessage(result));
    m_pLabMessage->SetVisible(true);
  }
  ShowWindow(true, false);
  // The window kit has no timers: a short-lived thread posts the end of the showing.
  const HWND hWnd = GetHWND();
  try {
    std::thread([hWnd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kFailureShownMilliseconds));
      PostMessage(hWnd, WM_UPDATE_SHOWN, 0, 0);  // fails harmlessly once the window is gone
    }).detach();
  } catch (const std::system_error&) {
    PostQuitMessage(0);
  }
}

void CUpdateWnd::OnUserClose() {
  if (m_bShowingFailure) {
    PostQuitMessage(0);
    return;
  }
  m_bCancelled = true;
  ShowWindow(false, false);
}
