// A window from any skin file, for tests that need a separate process (a skin that fails
// to load ends the process) and for looking at skins:
//   skin_probe SKIN_FOLDER SKIN_FILE [TEXT]
// Shows the window centred; with TEXT, a control named "lab_text" gets it. Prints "shown"
// once the window is on screen and runs until the window is closed.
#include <cstdio>
#include <string>

#include "platform/skin/kit.h"
#include "platform/skin/window_impl_base.h"

namespace {

class ProbeWindow : public WindowImplBase {
 public:
  explicit ProbeWindow(std::u16string file) : m_file(std::move(file)) {}
  const char16_t* GetWindowClassName() const override { return u"SkinProbe"; }
  std::u16string GetSkinFolder() override { return u""; }
  std::u16string GetSkinFile() override { return m_file; }
  void OnFinalMessage(HWND) override { PostQuitMessage(0); }

 private:
  std::u16string m_file;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: skin_probe SKIN_FOLDER SKIN_FILE [TEXT]\n");
    return 2;
  }
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(argv[1]));
  ProbeWindow window(skin::ToUtf16(argv[2]));
  if (!window.Create(nullptr, u"skin probe", 0, 0)) return 3;
  if (argc > 3) {
    CPaintManagerUI* manager = CPaintManagerUI::FromWindow(window.GetHWND());
    if (CControlUI* text = manager->FindControl(u"lab_text")) text->SetText(skin::ToUtf16(argv[3]));
  }
  window.CenterWindow();
  window.ShowWindow(true, true);
  std::printf("shown\n");
  std::fflush(stdout);
  CPaintManagerUI::MessageLoop();
  return 0;
}
