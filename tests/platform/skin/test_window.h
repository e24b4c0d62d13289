#pragma once
// A skinned window for tests that records what reaches it. Main thread only, except that
// other threads may post or send messages to its handle.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/skin/messages.h"
#include "platform/skin/window_impl_base.h"

namespace vemlo::test {

class TestWindow : public WindowImplBase {
 public:
  struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
  };
  struct Notified {
    std::u16string type;
    std::u16string sender;
  };

  // `folder` empty: the file is read from the kit's resource path.
  explicit TestWindow(std::u16string file = u"frame.xml", std::u16string folder = u"")
      : m_file(std::move(file)), m_folder(std::move(folder)) {}

  const char16_t* GetWindowClassName() const override { return u"TestWindow"; }
  std::u16string GetSkinFolder() override { return m_folder; }
  std::u16string GetSkinFile() override { return m_file; }

  // Messages from WM_USER on are recorded and answered with wParam + 1.
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg >= WM_USER) {
      received.push_back({msg, wParam, lParam, std::this_thread::get_id()});
      if (onUserMessage) onUserMessage(msg);
      return static_cast<LRESULT>(wParam + 1);
    }
    if (msg == WM_KEYDOWN) {
      keys.push_back({wParam, GetKeyState(VK_CONTROL) < 0});
      return consumeKeys ? 1 : 0;
    }
    if (msg == WM_CLOSE) ++closeRequests;
    if (msg == WM_CLOSE && keepOnClose) return 0;
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
  }

  void Notify(TNotifyUI& msg) override {
    notified.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : u""});
    WindowImplBase::Notify(msg);
  }

  void OnFinalMessage(HWND) override { ++finalMessages; }

  int Count(const std::u16string& type, const std::u16string& sender) const {
    int count = 0;
    for (const Notified& n : notified) count += n.type == type && n.sender == sender;
    return count;
  }

  CPaintManagerUI& PaintManager() { return m_PaintManager; }

  struct Key {
    WPARAM code;
    bool control;  // Ctrl held
    bool operator==(const Key&) const = default;
  };

  std::vector<Received> received;
  std::vector<Key> keys;    // WM_KEYDOWN
  bool consumeKeys = false;  // WM_KEYDOWN answers 1: the focused control does not see the key
  std::vector<Notified> notified;
  int closeRequests = 0;
  int finalMessages = 0;
  bool keepOnClose = false;  // WM_CLOSE does not destroy the window
  std::function<void(UINT)> onUserMessage;  // runs inside the handling of WM_USER and above

 private:
  std::u16string m_file;
  std::u16string m_folder;
};

}  // namespace vemlo::test
