#pragma once
// Controls built from skin markup. Controls belong to their window's paint manager; the
// program never frees them. Every call runs on the GTK main thread.
#include <cstdint>
#include <string>

#include "platform/os/win_types.h"

class CPaintManagerUI;

class CControlUI {
 public:
  virtual ~CControlUI();
  const std::u16string& GetName() const;
  virtual void SetText(const std::u16string& text);
  std::u16string GetText() const;
  void SetBkColor(std::uint32_t argb);  // 0xAARRGGBB
  std::uint32_t GetBkColor() const;
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetFixedWidth(int width);
  int GetFixedWidth() const;
  // Position in the window's client coordinates.
  RECT GetPos() const;
  // ... implementation members are the kit's
};

class CProgressUI : public CControlUI {
 public:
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
