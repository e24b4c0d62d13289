#pragma once
// The client's own modal message box, built from the skin file "messagebox.xml": one line
// of text and either "msg_btn_yes" and "msg_btn_no", or one OK button ("确定"). The box opens
// with the focus on "msg_btn_yes", so Return answers yes; Tab moves the focus (the skin marks
// the focused button) and Return or Space press the focused button; Esc closes the box as
// "msg_btn_no" does.
#include <string>

#include "platform/skin/window_impl_base.h"

class CMessageBoxWnd : public WindowImplBase {
 public:
  CMessageBoxWnd() = default;
  ~CMessageBoxWnd() override = default;

  const char16_t* GetWindowClassName() const override { return u"CMessageBoxWnd"; }
  void InitWindow() override;
  // Esc closes the box with 0; everything else is the kit's.
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::u16string GetSkinFolder() override { return u""; }
  std::u16string GetSkinFile() override { return u"messagebox.xml"; }
  // "btn_close" and "msg_btn_no" close the box with 0, "msg_btn_yes" with 1; nothing is
  // passed on to the kit.
  void Notify(TNotifyUI& msg) override;

  CControlUI* m_pLabText = nullptr;
  CControlUI* m_pLabCode = nullptr;
  CControlUI* m_pBtnYes = nullptr;
  CControlUI* m_pBtnNo = nullptr;
};

// Shows the box modal to `owner` (may be null) and returns 1 for "msg_btn_yes", 0 for every
// other way the box ends. `twoButtons` false shows only an OK button. Main thread only.
UINT ShowMessageBox(HWND owner, std::u16string text, bool twoButtons);
