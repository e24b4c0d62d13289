// A window from any skin file, for tests that need a separate process (a skin that fails
// to load ends the process) and for looking at skins:
//   skin_probe SKIN_FOLDER SKIN_FILE [NAME=TEXT | NAME#VALUE | --maximize]...
// Shows the window centred; NAME=TEXT sets a control's text, NAME#VALUE a progress value,
// --maximize maximises the window. Prints "shown" once the window is shown and runs until
// the window is closed.
#include <cstdio>
#include <cstdlib>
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
  CPaintManagerUI& PaintManager() { return m_PaintManager; }

 private:
  std::u16string m_file;
};

// Applies one NAME=TEXT or NAME#VALUE argument; false if it names no control.
bool Apply(CPaintManagerUI& manager, const std::string& arg) {
  auto split = arg.find_first_of("=#");
  if (split == std::string::npos) return false;
  CControlUI* control = manager.FindControl(skin::ToUtf16(arg.substr(0, split)));
  if (!control) return false;
  std::string value = arg.substr(split + 1);
  if (arg[split] == '=') {
    control->SetText(skin::ToUtf16(value));
  } else if (auto* progress = dynamic_cast<CProgressUI*>(control)) {
    progress->SetValue(std::atoi(value.c_str()));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: skin_probe SKIN_FOLDER SKIN_FILE [NAME=TEXT | NAME#VALUE | --maximize]...\n");
    return 2;
  }
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(argv[1]));
  ProbeWindow window(skin::ToUtf16(argv[2]));
  if (!window.Create(nullptr, u"skin probe", 0, 0)) return 3;
  bool maximize = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--maximize") {
      maximize = true;
    } else if (!Apply(window.PaintManager(), argv[i])) {
      std::fprintf(stderr, "skin_probe: %s names no control of that kind\n", argv[i]);
      return 2;
    }
  }
  window.CenterWindow();
  window.ShowWindow(true, true);
  if (maximize) SendMessage(window.GetHWND(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  std::printf("shown\n");
  std::fflush(stdout);
  CPaintManagerUI::MessageLoop();
  return 0;
}
