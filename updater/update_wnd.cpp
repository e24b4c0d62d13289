// The progress window. Closing it while the job runs cancels the update: the window hides at
// once, the running transfer stops at its next progress report (its temporary file is removed,
// the old file kept), a file already being put in place is finished, no further file is
// fetched, the client is not started and the updater ends.
#include "updater/update_wnd.h"

#include <cstdio>

#include "shared/text_encoding.h"
#include "updater/update_job.h"

HWND g_hUpdateWnd = nullptr;
int g_nCurrentFile = 1;
int g_nTotalFiles = 1;
std::atomic<bool> g_bUpdateCancelled{false};

void CUpdateWnd::InitWindow() {
  const HWND hWnd = GetHWND();
  SetWindowLongW(hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);  // no taskbar entry
  RECT rc;
  if (GetWindowRect(hWnd, &rc))
    SetWindowPos(hWnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, 0);
  m_pProgress = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(u"pro_gress"));
  m_pLabValue = m_PaintManager.FindControl(u"lab_value");
  m_pLabCount = m_PaintManager.FindControl(u"lab_count");
  g_hUpdateWnd = hWnd;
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
    case WM_UPDATE_FAILED:
      PostQuitMessage(0);
      break;
    case WM_UPDATE_FILE_DONE:
      OnFileDone();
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

void CUpdateWnd::OnUserClose() {
  g_bUpdateCancelled = true;
  ShowWindow(false, false);
}
