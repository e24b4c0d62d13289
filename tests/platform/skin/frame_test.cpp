// The frame of a skinned window on a display without a window manager: zoom, caption drag,
// size box, the frame buttons, Alt+F4 and the close request, styles, child windows.
#include "platform/skin/child_window.h"
#include "tests/platform/skin/skin_fixture.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

using FrameTest = SkinTest;

bool SameRect(const RECT& a, const RECT& b) {
  // Compares all four edges.
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Returns an all-zero rectangle if GetWindowRect fails.
RECT WindowRect(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

RECT Pos(HWND hwnd, const std::u16string& name) { return Control(hwnd, name)->GetPos(); }

// In the 600x400 window the body sits 6 pixels from the left, right and bottom and 40 from the
// top: {6,40,594,394}. At 500x350 it is {6,40,494,344}, and maximised to the 1920x1080 screen it
// is {6,40,1914,1074}.
TEST_F(FrameTest, PosChangedFollowsResizeMaximiseAndRestore) {
  TestWindow window;
  Open(window, 100, 100);
  HWND hwnd = window.GetHWND();
  ASSERT_TRUE(PumpUntil([&] { return window.Count(u"PosChanged", u"body") >= 1; }));
  EXPECT_TRUE(SameRect(Pos(hwnd, u"body"), RECT{6, 40, 594, 394}));

  // Each step records the count first, so its wait needs a new PosChanged after the change.
  int seen = window.Count(u"PosChanged", u"body");
  ASSERT_TRUE(MoveWindow(hwnd, 100, 100, 500, 350, true));
  ASSERT_TRUE(PumpUntil([&] { return window.Count(u"PosChanged", u"body") > seen; }));
  EXPECT_TRUE(SameRect(Pos(hwnd, u"body"), RECT{6, 40, 494, 344}));

  seen = window.Count(u"PosChanged", u"body");
  // SendMessage is synchronous, so IsZoomed is already true here, while the new geometry arrives
  // only through the pump.
  SendMessage(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(hwnd));
  ASSERT_TRUE(PumpUntil([&] { return window.Count(u"PosChanged", u"body") > seen; }));
  ASSERT_TRUE(PumpUntil([&] { return SameRect(WindowRect(hwnd), RECT{0, 0, 1920, 1080}); }));
  EXPECT_TRUE(SameRect(Pos(hwnd, u"body"), RECT{6, 40, 1914, 1074}));
  EXPECT_FALSE(Control(hwnd, u"maxbtn")->IsVisible());
  EXPECT_TRUE(Control(hwnd, u"restorebtn")->IsVisible());

  seen = window.Count(u"PosChanged", u"body");
  SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(hwnd));
  ASSERT_TRUE(PumpUntil([&] { return window.Count(u"PosChanged", u"body") > seen; }));
  // Restoring returns to the rectangle from before maximising, (100,100) and 500x350.
  ASSERT_TRUE(PumpUntil([&] { return SameRect(WindowRect(hwnd), RECT{100, 100, 600, 450}); }));
  EXPECT_TRUE(SameRect(Pos(hwnd, u"body"), RECT{6, 40, 494, 344}));
  EXPECT_TRUE(Control(hwnd, u"maxbtn")->IsVisible());
  EXPECT_FALSE(Control(hwnd, u"restorebtn")->IsVisible());
}

TEST_F(FrameTest, FrameButtonsMaximiseRestoreAndClose) {
  TestWindow window;
  Open(window, 200, 150);
  HWND hwnd = window.GetHWND();
  // An ASSERT in the lambda returns only from the lambda.
  auto click = [&](const std::u16string& name) {
    auto at = ControlCenter(hwnd, name);
    ASSERT_TRUE(at.has_value());
    ASSERT_TRUE(ClickAt(at->x, at->y));
  };
  // Each click waits for the buttons to be laid out where the last one left them.
  int moved = window.Count(u"PosChanged", u"closebtn");
  click(u"maxbtn");
  ASSERT_TRUE(PumpUntil([&] { return IsZoomed(hwnd) && window.Count(u"click", u"maxbtn") == 1; }));
  // Waits until both the close and restore buttons are laid out again, so the next click lands
  // where the restore button now is.
  ASSERT_TRUE(PumpUntil([&] { return SameRect(WindowRect(hwnd), RECT{0, 0, 1920, 1080}) &&
                                     window.Count(u"PosChanged", u"closebtn") > moved &&
                                     window.Count(u"PosChanged", u"restorebtn") > 0; }));
  moved = window.Count(u"PosChanged", u"closebtn");
  click(u"restorebtn");
  ASSERT_TRUE(PumpUntil([&] { return !IsZoomed(hwnd); }));
  // Open placed the 600x400 window at (200,150), which gives {200,150,800,550}.
  ASSERT_TRUE(PumpUntil([&] { return SameRect(WindowRect(hwnd), RECT{200, 150, 800, 550}) &&
                                     window.Count(u"PosChanged", u"closebtn") > moved; }));
  click(u"closebtn");
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  // The close button goes through the close request exactly once and ends the window once.
  EXPECT_EQ(window.closeRequests, 1);
  EXPECT_EQ(window.finalMessages, 1);
}

TEST_F(FrameTest, CaptionDragMovesAndSizeBoxResizes) {
  TestWindow window;
  Open(window, 300, 200);
  HWND hwnd = window.GetHWND();
  // Drag the caption (the title label) by (120, 80).
  auto label = ControlCenter(hwnd, u"caption_label");
  ASSERT_TRUE(label.has_value());
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(label->x), std::to_string(label->y),
                       "mousedown", "1", "mousemove", std::to_string(label->x + 120),
                       std::to_string(label->y + 80), "mouseup", "1"}));
  // The window was opened at (300,200), and the drag of (120,80) moves it to (420,280).
  ASSERT_TRUE(PumpUntil([&] {
    auto origin = ClientOrigin(hwnd);
    return origin && origin->x == 420 && origin->y == 280;
  }));
  // Drag the bottom-right corner of the size box by (100, 60), even with a child window
  // (such as a browser) covering the whole client area.
  GtkWidget* cover = gtk_event_box_new();
  gtk_widget_add_events(cover, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(cover, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  ASSERT_NE(CreateChildWindow(hwnd, cover, RECT{0, 0, 600, 400}), nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    return gtk_widget_get_mapped(cover) && gtk_widget_get_allocated_width(cover) == 600;
  }));
  // Two pixels inside the bottom-right corner of the 600x400 window at (420,280).
  int cornerX = 420 + 600 - 2, cornerY = 280 + 400 - 2;
  int seen = window.Count(u"PosChanged", u"body");
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(cornerX), std::to_string(cornerY),
                       "mousedown", "1", "mousemove", std::to_string(cornerX + 100),
                       std::to_string(cornerY + 60), "mouseup", "1"}));
  // The window grows to 700x460, giving {420,280,1120,740} and a body of {6,40,694,454}.
  ASSERT_TRUE(PumpUntil([&] { return SameRect(WindowRect(hwnd), RECT{420, 280, 1120, 740}); }));
  ASSERT_TRUE(PumpUntil([&] { return window.Count(u"PosChanged", u"body") > seen; }));
  EXPECT_TRUE(PumpUntil([&] { return SameRect(Pos(hwnd, u"body"), RECT{6, 40, 694, 454}); }));
}

struct CloseCase {
  const char* name;
  bool keep;  // the window's WM_CLOSE handling keeps it
};

// Lets gtest show the parameter by its name.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseRequestTest : public SkinTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRequestTest, AltF4BecomesWmClose) {
  TestWindow window;
  window.keepOnClose = GetParam().keep;
  Open(window);
  HWND hwnd = window.GetHWND();
  ASSERT_TRUE(PressKeys(XWindowOf(hwnd), "alt+F4"));
  ASSERT_TRUE(PumpUntil([&] { return window.closeRequests == 1; }));
  // Runs any destroy that follows WM_CLOSE before IsWindow is checked.
  PumpPending();
  EXPECT_EQ(IsWindow(hwnd), GetParam().keep);
}

TEST_P(CloseRequestTest, WindowManagerCloseBecomesWmClose) {
  TestWindow window;
  window.keepOnClose = GetParam().keep;
  Open(window);
  HWND hwnd = window.GetHWND();
  GtkWidget* widget = GetWindowWidget(hwnd);
  // What GTK makes of the window manager's WM_DELETE_WINDOW request.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The extra reference is needed because gdk_event_free drops the event's reference to the
  // window.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  // Dispatched synchronously, so the checks below need no pumping.
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_EQ(window.closeRequests, 1);
  EXPECT_EQ(IsWindow(hwnd), GetParam().keep);
}

INSTANTIATE_TEST_SUITE_P(Frame, CloseRequestTest,
                         testing::Values(CloseCase{"Destroyed", false}, CloseCase{"Kept", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, ToolWindowAndTopmostReachTheWindowState) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"styled", 0, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 50, 50);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  window.ShowWindow(true, true);
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(hwnd); }));
  std::string state;
  // xprop reads _NET_WM_STATE: a tool window should skip the taskbar and pager, and a topmost
  // window should be above.
  ASSERT_EQ(RunProgram({"xprop", "-id", std::to_string(XWindowOf(hwnd)), "_NET_WM_STATE"}, &state), 0);
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;

  // The extended style can be replaced; topmost follows SetWindowPos.
  TestWindow plain;
  HWND other = plain.Create(nullptr, u"plain", 0, WS_EX_APPWINDOW);
  // SetWindowLongW returns the previous extended style.
  EXPECT_EQ(SetWindowLongW(other, GWL_EXSTYLE, WS_EX_TOOLWINDOW), static_cast<std::int32_t>(WS_EX_APPWINDOW));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(GetWindowWidget(other))));
  // HWND_TOPMOST adds WS_EX_TOPMOST to the stored extended style.
  EXPECT_TRUE(SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(other, GWL_EXSTYLE)), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
}

TEST_F(FrameTest, IconComesFromTheSkinFolder) {
  TestWindow window;
  ASSERT_NE(window.Create(nullptr, u"icon", 0, 0), nullptr);
  // The resource path is set before SetIcon, which looks the icon up by number in the skin folder.
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_SKIN_DIR));
  EXPECT_FALSE(window.SetIcon(999));
  EXPECT_TRUE(window.SetIcon(101));
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(GetWindowWidget(window.GetHWND())));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 64);
}

TEST_F(FrameTest, ScreenMetricsAndCentring) {
  // Screen size as set up by the test display session.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  TestWindow window;
  ASSERT_NE(window.Create(nullptr, u"centred", 0, 0), nullptr);
  window.CenterWindow();
  window.ShowWindow(true, false);
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(window.GetHWND()); }));
  ASSERT_TRUE(PumpUntil([&] {
    auto origin = ClientOrigin(window.GetHWND());
    // Centring a 600x400 window puts its client origin at ((1920-600)/2, (1080-400)/2) =
    // (660,340).
    return origin && origin->x == 660 && origin->y == 340;
  }));
}

TEST_F(FrameTest, TheSmallestSizeStaysWithinTheWorkArea) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(SameRect(work, RECT{0, 0, 1920, 1080}));  // no panels without a window manager
  // An action of 0 is not handled and returns false.
  EXPECT_FALSE(SystemParametersInfoW(0, 0, &work, 0));
  TestWindow window{u"huge_min.xml"};
  Open(window, 0, 0);
  const SIZE minimum = window.PaintManager().GetMinInfo();
  EXPECT_EQ(minimum.cx, 1920);
  EXPECT_EQ(minimum.cy, 1080);
  // The skin's minimum equals the whole work area, so the window ends up covering it exactly.
  EXPECT_TRUE(PumpUntil([&] { return SameRect(WindowRect(window.GetHWND()), work); }));
}

struct KeyCase {
  const char* name;
  const char* keys;  // xdotool
  // The second field is true only in the ctrl+r case.
  TestWindow::Key expected;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTest : public FrameTest, public testing::WithParamInterface<KeyCase> {};

// Letters arrive as upper-case key codes ('Q' for "q"), and digits as their own character.
TEST_P(KeyTest, KeysReachTheWindowBeforeItsControls) {
  TestWindow window;
  Open(window);
  ASSERT_TRUE(PressKeys(XWindowOf(window.GetHWND()), GetParam().keys));
  ASSERT_TRUE(PumpUntil([&] { return !window.keys.empty(); }));
  EXPECT_EQ(window.keys.front(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, KeyTest,
    testing::Values(KeyCase{"F5", "F5", {VK_F5, false}}, KeyCase{"CtrlR", "ctrl+r", {'R', true}},
                    KeyCase{"Escape", "Escape", {VK_ESCAPE, false}},
                    KeyCase{"Return", "Return", {VK_RETURN, false}},
                    KeyCase{"Letter", "q", {'Q', false}}, KeyCase{"Digit", "7", {'7', false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, AFocusedButtonTakesReturnUnlessTheWindowKeepsIt) {
  TestWindow window;
  Open(window);
  HWND hwnd = window.GetHWND();
  CControlUI* button = Control(hwnd, u"probe_btn");
  button->SetFocus();
  EXPECT_TRUE(button->IsFocused());
  ASSERT_TRUE(PressKeys(XWindowOf(hwnd), "Return"));
  EXPECT_TRUE(PumpUntil([&] { return window.Count(u"click", u"probe_btn") == 1; }));

  // With consumeKeys the window's handler keeps Return, so the focused button gets no second
  // click.
  window.consumeKeys = true;
  ASSERT_TRUE(PressKeys(XWindowOf(hwnd), "Return"));
  // Two recorded keys show that the second press reached the window.
  ASSERT_TRUE(PumpUntil([&] { return window.keys.size() == 2; }));
  // Lets a late click arrive before the count is checked.
  PumpPending();
  EXPECT_EQ(window.Count(u"click", u"probe_btn"), 1);
}

TEST_F(FrameTest, ChildWindowsSitOnTheirRectangleAndDieWithTheParent) {
  TestWindow window;
  Open(window);
  HWND hwnd = window.GetHWND();
  GtkWidget* label = gtk_label_new("child");
  HWND child = CreateChildWindow(hwnd, label, RECT{10, 50, 110, 90});
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(GetWindowWidget(child), label);
  EXPECT_EQ(SendMessage(child, WM_USER, 0, 0), 0);
  auto allocated = [&](int x, int y, int w, int h) {
    int left = -1, top = -1;
    // Position relative to the parent window's widget.
    gtk_widget_translate_coordinates(label, GetWindowWidget(hwnd), 0, 0, &left, &top);
    return left == x && top == y && gtk_widget_get_allocated_width(label) == w &&
           gtk_widget_get_allocated_height(label) == h;
  };
  ASSERT_TRUE(PumpUntil([&] { return allocated(10, 50, 100, 40); }));
  ASSERT_TRUE(MoveWindow(child, 20, 60, 200, 100, true));
  ASSERT_TRUE(PumpUntil([&] { return allocated(20, 60, 200, 100); }));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // The child sits at (20,60) inside a parent whose client area starts at (100,100), so its screen
  // rectangle is (120,160) with size 200x100.
  EXPECT_TRUE(SameRect(rect, RECT{120, 160, 320, 260}));

  // A second child goes away on its own; the first with its parent.
  HWND second = CreateChildWindow(hwnd, gtk_label_new("second"), RECT{0, 0, 10, 10});
  ASSERT_TRUE(DestroyWindow(second));
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(IsWindow(child));
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(child));
  // Destroying the parent also destroyed the child, so its handle no longer moves.
  EXPECT_FALSE(MoveWindow(child, 0, 0, 5, 5, true));
  // A destroyed parent takes no new children.
  EXPECT_EQ(CreateChildWindow(hwnd, gtk_label_new("late"), RECT{}), nullptr);
}

TEST_F(FrameTest, BackgroundColourChangesOnScreen) {
  TestWindow window;
  Open(window, 0, 0);
  HWND hwnd = window.GetHWND();
  CControlUI* body = Control(hwnd, u"body");
  CControlUI* title = Control(hwnd, u"title");
  // Colours are ARGB: 0xFFFF0000 is opaque red and 0xFF00C000 opaque green at 192.
  body->SetBkColor(0xFFFF0000u);
  title->SetBkColor(0xFF00C000u);
  EXPECT_EQ(body->GetBkColor(), 0xFFFF0000u);
  auto colours = [&](Screenshot::Pixel bodyColour, Screenshot::Pixel titleColour) {
    PumpPending();
    auto shot = Screenshot::Take();
    // With the window at (0,0), (300,200) falls in the body and (5,20) in the title.
    return shot && shot->At(300, 200) == bodyColour && shot->At(5, 20) == titleColour;
  };
  // Retried because painting happens later, in the pump.
  ASSERT_TRUE(PumpUntil([&] { return colours({255, 0, 0}, {0, 192, 0}); }));
}

}  // namespace
}  // namespace vemlo::test
