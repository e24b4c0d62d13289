#pragma once
// Controls built from skin markup. Controls belong to their window's paint manager; the
// program never frees them. Every call runs on the GTK main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/win_types.h"

class CPaintManagerUI;
namespace skin {
struct ControlState;
}

class CControlUI {
 public:
  explicit CControlUI(std::unique_ptr<skin::ControlState> state);
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  const std::u16string& GetName() const;
  virtual void SetText(const std::u16string& text);
  std::u16string GetText() const;
  void SetBkColor(std::uint32_t argb);  // 0xAARRGGBB
  std::uint32_t GetBkColor() const;
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetFixedWidth(int width);
  int GetFixedWidth() const;
  // Gives the control the keyboard focus within its window (buttons; other controls take
  // none). A focused button answers Return and Space as a click.
  void SetFocus();
  bool IsFocused() const;
  // Position in the window's client coordinates.
  RECT GetPos() const;

  // The kit's own state of the control (widget, attributes, last position).
  skin::ControlState& State() const { return *m_pState; }

 private:
  std::unique_ptr<skin::ControlState> m_pState;
};

class CProgressUI : public CControlUI {
 public:
  using CControlUI::CControlUI;
  // Clamped to the control's range (0 to 100 unless the skin says otherwise).
  void SetValue(int value);
  int GetValue() const;
};

struct TNotifyUI {
  std::u16string sType;  // "click", "PosChanged"
  CControlUI* pSender = nullptr;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};
