// Skin markup: layout, controls, unknown markup, and skins that cannot be loaded.
#include <cstdlib>
#include <fstream>
#include <future>

#include "platform/skin/control_state.h"
#include "tests/platform/skin/skin_fixture.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

using MarkupTest = SkinTest;

// One expected result: a control's name and the left, top, right, bottom that its GetPos must
// return, in the window's client coordinates.
struct Placement {
  const char16_t* name;
  RECT pos;
};

TEST_F(MarkupTest, LayoutPlacesEveryControl) {
  TestWindow window(u"layout.xml");
  HWND hwnd = window.Create(nullptr, u"layout", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  const Placement expected[] = {
      {u"row", {10, 10, 390, 110}},        {u"fixed", {10, 10, 110, 110}},
      {u"flex1", {120, 10, 245, 110}},     {u"flex2", {260, 15, 385, 105}},
      {u"column", {10, 110, 390, 290}},    {u"centered", {160, 114, 240, 134}},
      {u"floating", {24, 134, 74, 164}},   {u"rest", {14, 134, 386, 286}},
  };
  // Laid out at creation already, and the same once on screen.
  for (bool shown : {false, true}) {
    // The second pass maps the window and waits until the X server shows it, so any layout run on
    // showing or resizing must leave every rectangle where creation put it.
    if (shown) {
      window.ShowWindow(true, true);
      ASSERT_TRUE(PumpUntil([&] { return OnScreen(hwnd); }));
    }
    for (const Placement& p : expected) {
      RECT pos = Control(hwnd, p.name)->GetPos();
      // All four edges are checked in one expectation so that a failure prints the name, the pass
      // and the whole actual rectangle.
      EXPECT_TRUE(pos.left == p.pos.left && pos.top == p.pos.top && pos.right == p.pos.right &&
                  pos.bottom == p.pos.bottom)
          << skin::ToUtf8(p.name) << (shown ? " shown" : " created") << ": " << pos.left << ","
          << pos.top << "," << pos.right << "," << pos.bottom;
    }
  }
  // A control that exists but is hidden is still found, while an unknown name gives nullptr from
  // FindControl.
  EXPECT_FALSE(Control(hwnd, u"hidden")->IsVisible());
  EXPECT_EQ(Control(hwnd, u"missing"), nullptr);
}

TEST_F(MarkupTest, ControlsTakeTextColourVisibilityWidthAndValue) {
  TestWindow window(u"controls.xml");
  HWND hwnd = window.Create(nullptr, u"controls", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  CControlUI* label = Control(hwnd, u"label");
  EXPECT_EQ(label->GetText(), u"标签");
  // State().widget is the GtkLabel behind the control: the text must reach GTK as UTF-8, both from
  // the markup and after SetText.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label->State().widget)), "标签");
  label->SetText(u"新的");
  EXPECT_EQ(label->GetText(), u"新的");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label->State().widget)), "新的");
  EXPECT_EQ(label->GetBkColor(), 0xFF102030u);

  CControlUI* button = Control(hwnd, u"button");
  button->SetText(u"确定");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button->State().widget)), "确定");
  EXPECT_EQ(button->GetFixedWidth(), 90);
  button->SetFixedWidth(80);
  // The new width is only laid out by the main loop, so the test pumps until the width reads 80
  // instead of checking at once.
  ASSERT_TRUE(PumpUntil([&] { RECT p = button->GetPos(); return p.right - p.left == 80; }));

  // Long text stays inside its control's place.
  CControlUI* text = Control(hwnd, u"text");
  text->SetText(u"一段很长很长的文字，远远超过这个控件在窗口里能显示的宽度和高度，"
                u"所以它只能被截断，而不能把别的控件挤开或者盖住它们。");
  // Read right after SetText with no pumping: the rectangle must still be 0,30 to 300,70, so the
  // long text is cut instead of growing the control.
  RECT textPos = text->GetPos();
  EXPECT_TRUE(textPos.left == 0 && textPos.top == 30 && textPos.right == 300 && textPos.bottom == 70)
      << textPos.top << " " << textPos.bottom;

  // Hiding a control gives its place to the flexible one below.
  CControlUI* filler = Control(hwnd, u"filler");
  // The text control is 70 - 30 = 40 tall, so once it is hidden the filler's top must rise by
  // exactly 40.
  int fillerTop = filler->GetPos().top;
  Control(hwnd, u"text")->SetVisible(false);
  EXPECT_FALSE(Control(hwnd, u"text")->IsVisible());
  ASSERT_TRUE(PumpUntil([&] { return filler->GetPos().top == fillerTop - 40; }));

  auto* progress = static_cast<CProgressUI*>(Control(hwnd, u"progress"));
  EXPECT_EQ(progress->GetValue(), 30);
  // Values outside 0 to 100 are clamped (-5 gives 0, 250 gives 100); values in range come back
  // unchanged.
  for (auto [in, out] : {std::pair{57, 57}, {0, 0}, {100, 100}, {-5, 0}, {250, 100}}) {
    progress->SetValue(in);
    EXPECT_EQ(progress->GetValue(), out) << in;
  }
}

TEST_F(MarkupTest, ProgressDrawsItsValue) {
  TestWindow window(u"controls.xml");
  // The window is placed at 0,0, so client coordinates from GetPos are also screen coordinates for
  // the screenshot.
  HWND hwnd = window.Create(nullptr, u"progress", 0, 0, 0, 0);
  ASSERT_NE(hwnd, nullptr);
  auto* progress = static_cast<CProgressUI*>(Control(hwnd, u"progress"));
  progress->SetValue(50);
  window.ShowWindow(true, false);
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(hwnd); }));
  RECT pos = progress->GetPos();
  int y = (pos.top + pos.bottom) / 2;
  // At value 50 the filled part covers the left half; for a bar from 0 to 200 the samples land at
  // x 50 (filled colour) and x 150 (empty colour).
  int quarter = pos.left + (pos.right - pos.left) / 4;
  int threeQuarters = pos.left + 3 * (pos.right - pos.left) / 4;
  ASSERT_TRUE(PumpUntil([&] {
    // Pending work, repaints included, is run before each screenshot; a missing shot or wrong
    // pixel just retries until PumpUntil's limit.
    PumpPending();
    auto shot = Screenshot::Take();
    return shot && shot->At(quarter, y) == Screenshot::Pixel{255, 0, 0} &&
           shot->At(threeQuarters, y) == Screenshot::Pixel{0, 0, 255};
  }));
}

TEST_F(MarkupTest, UnknownMarkupIsReportedOnceAndSkipped) {
  // Standard error is captured across two loads of the same skin, so each count of 1 shows a
  // report is made once and not again on the second load.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    TestWindow window(u"unknown.xml");
    HWND hwnd = window.Create(nullptr, u"unknown", 0, 0);
    ASSERT_NE(hwnd, nullptr);
    // Controls and attributes next to the unknown markup still apply; only the unknown element
    // yields no control.
    EXPECT_EQ(Control(hwnd, u"known")->GetBkColor(), 0xFF00FF00u);
    EXPECT_EQ(Control(hwnd, u"other")->GetText(), u"still here");
    EXPECT_EQ(Control(hwnd, u"gizmo"), nullptr);
  }
  std::string errors = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& text) {
    size_t n = 0;
    // Searching again from at + 1 counts every occurrence, overlapping ones included.
    for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("unknown element <Gadget> skipped"), 1u) << errors;
  EXPECT_EQ(count("unknown attribute colour on <Control> skipped"), 1u) << errors;
  EXPECT_EQ(count("unknown attribute colour on <Label> skipped"), 1u) << errors;
  EXPECT_EQ(count("unknown attribute flavour on <Window> skipped"), 1u) << errors;
}

// One case of a skin that cannot be loaded.
struct BrokenSkin {
  const char* name;
  const char* contents;  // nullptr: the file does not exist
  const char* reason;    // part of the report
};

// GoogleTest prints a failing case by its name instead of the raw bytes of the struct.
void PrintTo(const BrokenSkin& skin, std::ostream* out) { *out << skin.name; }

class BrokenSkinTest : public testing::TestWithParam<BrokenSkin> {};

std::string TempDir() {
  char pattern[] = "/tmp/vemlo-skin-XXXXXX";
  // mkdtemp fills the XXXXXX of the writable array in place; on failure an empty string comes
  // back, which the test asserts against.
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

TEST_P(BrokenSkinTest, EndsTheProcessWithExitCodeOne) {
  std::string folder = TempDir();
  ASSERT_FALSE(folder.empty());
  std::string file = folder + "/broken.xml";
  // With no contents nothing is written, so the "Missing" case finds no file.
  if (GetParam().contents) std::ofstream(file) << GetParam().contents;
  // With this set the probe only reports and exits; SkinErrorDialog below unsets it to get the
  // dialog.
  setenv("VEMLO_NO_ERROR_DIALOG", "1", 1);
  std::string output;
  // A separate process, because a skin that fails to load ends the whole process.
  int code = RunProgram({VEMLO_SKIN_PROBE, folder, "broken.xml"}, &output, true);
  unsetenv("VEMLO_NO_ERROR_DIALOG");
  // The folder is cleaned before any expectation; removing an absent file just fails harmlessly.
  std::remove(file.c_str());
  rmdir(folder.c_str());
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("cannot load " + file), std::string::npos) << output;
  EXPECT_NE(output.find(GetParam().reason), std::string::npos) << output;
  // "shown" is printed only after the window is shown, so its absence proves the probe stopped
  // while loading.
  EXPECT_EQ(output.find("shown"), std::string::npos) << output;
}

// Each case is named by its name field, which PrintTo also uses.
INSTANTIATE_TEST_SUITE_P(
    Markup, BrokenSkinTest,
    testing::Values(BrokenSkin{"Missing", nullptr, "does not exist"},
                    BrokenSkin{"Malformed", "<Window><Control></Window>", "at byte"},
                    BrokenSkin{"NotAWindow", "<Dialog/>", "not <Window>"},
                    BrokenSkin{"BadColour", "<Window><Control bkcolor=\"blue\"/></Window>", "bkcolor"},
                    BrokenSkin{"UnknownFont", "<Window><Label font=\"3\"/></Window>", "font 3"},
                    BrokenSkin{"BadSize", "<Window size=\"wide\"/>", "size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinErrorDialog, ShowsTheFileAndClosesItselfBeforeExitCodeOne) {
  std::string folder = TempDir();
  unsetenv("VEMLO_NO_ERROR_DIALOG");
  // The probe runs on another thread because it does not exit while its dialog is up.
  auto run = std::async(std::launch::async, [&] {
    std::string output;
    return std::make_pair(RunProgram({VEMLO_SKIN_PROBE, folder, "absent.xml"}, &output, true), output);
  });
  // The dialog comes up on the display while the process waits.
  std::string found;
  // --sync makes xdotool wait until a window titled exactly Vemlo exists; afterwards run.get()
  // returns only once the probe has closed the dialog itself and exited.
  EXPECT_EQ(RunProgram({"xdotool", "search", "--sync", "--name", "^Vemlo$"}, &found), 0);
  auto [code, output] = run.get();
  rmdir(folder.c_str());
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find(folder + "/absent.xml"), std::string::npos) << output;
}

}  // namespace
}  // namespace vemlo::test
