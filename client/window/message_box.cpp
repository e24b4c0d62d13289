/*
 * Builds the modal box from its skin, fits it to one or two buttons and returns the code passed to
 * Close.
 */
#include "client/window/message_box.h"

#include <memory>
#include <new>

void CMessageBoxWnd::InitWindow() {
  // Any of these may be null when the skin lacks the control, so every use below checks first.
  m_pLabText = m_PaintManager.FindControl(u"lab_text");
  m_pLabCode = m_PaintManager.FindControl(u"lab_code");
  m_pBtnYes = m_PaintManager.FindControl(u"msg_btn_yes");
  m_pBtnNo = m_PaintManager.FindControl(u"msg_btn_no");
}

LRESULT CMessageBoxWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    Close(0);
    // Esc is consumed here and not passed on to the kit.
    return 1;
  }
  return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CMessageBoxWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender) return;
  const std::u16string& name = msg.pSender->GetName();
  if (name == u"btn_close" || name == u"msg_btn_no") {
    Close(0);
  } else if (name == u"msg_btn_yes") {
    Close(1);
  }
}

UINT ShowMessageBox(HWND owner, std::u16string text, bool twoButtons) {
  std::unique_ptr<CMessageBoxWnd> box(new (std::nothrow) CMessageBoxWnd());
  // A failed allocation or window creation yields 0, the same as a "no" answer.
  if (!box) return 0;
  if (!box->Create(owner, u"", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW)) return 0;
  box->CenterWindow();
  if (box->m_pLabText) box->m_pLabText->SetText(text);
  if (!twoButtons) {
    if (box->m_pBtnNo) box->m_pBtnNo->SetVisible(false);
    if (box->m_pBtnYes) {
      box->m_pBtnYes->SetFixedWidth(80);
      box->m_pBtnYes->SetText(u"确定");
    }
  }
  if (box->m_pBtnYes) box->m_pBtnYes->SetFocus();
  return box->ShowModal();
}
