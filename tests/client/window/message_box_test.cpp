// The client's message box on a private Xvfb, answered with real clicks and keys.
#include <sstream>
#include <thread>

#include "client/window/message_box.h"
#include "platform/skin/kit.h"
#include "tests/platform/skin/gui_test_helpers.h"
#include "tests/platform/skin/test_window.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// Registered during static initialisation, so every test here runs on the private display; the
// pointer only forces the call.
[[maybe_unused]] testing::Environment* const g_display =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment());

// Every test compares this text with the box's lab_text, so the box is shown to display the
// question it was given.
const std::u16string kQuestion = u"确定退出 Vemlo 吗?";

class MessageBoxTest : public testing::Test {
 protected:
  // Each test gets a 200 x 200 owner that is already on screen, so later clicks and key presses go
  // to a mapped window.
  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    ASSERT_TRUE(skin::EnsureKit());
    CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_SKIN_DIR));
    ASSERT_NE(m_owner.Create(nullptr, u"owner", 0, 0, 200, 200), nullptr);
    m_owner.ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return OnScreen(m_owner.GetHWND()); }));
  }
  // Pumping leftover events keeps one test's queued input or destruction work from reaching the
  // next test.
  void TearDown() override { PumpPending(); }

  // The box is found by its window class, so Box() is null before the box opens and again after it
  // ends.
  static HWND Box() { return FindWindowW(u"CMessageBoxWnd", nullptr); }

  // True once the box is on screen with its button laid out.
  static bool BoxReady(const std::u16string& button) {
    // Being on screen is not enough: Click aims at ControlCenter, so the button must also be laid
    // out.
    HWND box = Box();
    return box && OnScreen(box) && ControlCenter(box, button).has_value();
  }

  static void Click(HWND hwnd, const std::u16string& name) {
    // Click asserts, so a missing control or a failed click ends the lambda it runs in.
    auto at = ControlCenter(hwnd, name);
    ASSERT_TRUE(at.has_value());
    ASSERT_TRUE(ClickAt(at->x, at->y));
  }

  // The owner's skin comes from the kit's test skins, the box's from the shipped skin folder.
  TestWindow m_owner{u"frame.xml", skin::ToUtf16(VEMLO_TEST_SKINS)};
};

struct Answer {
  const char* name;
  const char16_t* button;  // clicked; nullptr: `keys` typed into the box
  const char* keys;
  UINT result;
};

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

class MessageBoxAnswerTest : public MessageBoxTest, public testing::WithParamInterface<Answer> {};

TEST_P(MessageBoxAnswerTest, ReturnsWhichWayTheBoxEnded) {
  const Answer& answer = GetParam();
  std::u16string shown;
  // The answer is set up before ShowMessageBox, because that call waits until the box ends and the
  // click or keys must arrive during that wait.
  WhenReady([] { return BoxReady(u"msg_btn_yes"); },
            [&] {
              HWND box = Box();
              shown = Control(box, u"lab_text")->GetText();
              if (answer.button) {
                Click(box, answer.button);
              } else {
                std::istringstream keys(answer.keys);
                // Keys are split on spaces, so "Tab Return" sends two presses in order, while
                // "alt+F4" is one chord.
                for (std::string key; keys >> key;) ASSERT_TRUE(PressKeys(XWindowOf(box), key));
              }
            });
  EXPECT_EQ(ShowMessageBox(m_owner.GetHWND(), kQuestion, true), answer.result);
  EXPECT_EQ(shown, kQuestion);
  // After the call returns, the box must be gone and the owner enabled again, whichever way the
  // box ended.
  EXPECT_EQ(Box(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(m_owner.GetHWND()));
}

INSTANTIATE_TEST_SUITE_P(MessageBox, MessageBoxAnswerTest,
                         testing::Values(Answer{"Yes", u"msg_btn_yes", nullptr, 1},
                                         Answer{"No", u"msg_btn_no", nullptr, 0},
                                         Answer{"CloseButton", u"btn_close", nullptr, 0},
                                         Answer{"AltF4", nullptr, "alt+F4", 0},
                                         // The box opens with the focus on yes.
                                         Answer{"Return", nullptr, "Return", 1},
                                         Answer{"KeypadEnter", nullptr, "KP_Enter", 1},
                                         Answer{"Escape", nullptr, "Escape", 0},
                                         // Tab moves the focus to no, which Return presses.
                                         Answer{"TabReturn", nullptr, "Tab Return", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The colour on screen just inside a button's border, in the middle of its top edge:
// where the skin's focus ring shows.
unsigned RingPixel(HWND box, const std::u16string& button, int borderSize) {
  // Pumping first lets the latest paint reach the screen. Without an origin or a screenshot the
  // result is 0, which matches none of the expected colours, so a wait that polls it keeps
  // waiting.
  PumpPending();
  auto origin = ClientOrigin(box);
  auto shot = Screenshot::Take();
  if (!origin || !shot) return 0;
  RECT pos = Control(box, button)->GetPos();
  // The sample is taken at the button's horizontal middle, borderSize + 1 pixels below its top:
  // top + 1 for yes (no border), top + 2 for no (1-pixel border).
  auto pixel = shot->At(origin->x + (pos.left + pos.right) / 2, origin->y + pos.top + borderSize + 1);
  // Packs the channels as 0xRRGGBB; for example r 0x25, g 0x63, b 0xEB give 0x2563EB.
  return (unsigned(pixel.r) << 16) | (unsigned(pixel.g) << 8) | pixel.b;
}

TEST_F(MessageBoxTest, TheFocusedButtonCarriesARingThatTabMoves) {
  // messagebox.xml: yes is #2563EB with a #93C5FD ring; no is #F3F4F6 inside a 1-pixel
  // border, with a #2563EB ring.
  constexpr unsigned kYes = 0x2563EB, kYesRing = 0x93C5FD, kNo = 0xF3F4F6, kNoRing = 0x2563EB;
  auto yesRing = [] { return RingPixel(Box(), u"msg_btn_yes", 0); };
  auto noRing = [] { return RingPixel(Box(), u"msg_btn_no", 1); };
  bool yesFirst = false;
  // First the yes ring must show, with yes focused and no drawn plain. Tab must then swap them: no
  // shows its ring and yes its plain fill. Escape then ends the box with 0.
  WhenReady([&] { return BoxReady(u"msg_btn_no") && yesRing() == kYesRing; },
            [&] {
              yesFirst = Control(Box(), u"msg_btn_yes")->IsFocused() && noRing() == kNo;
              ASSERT_TRUE(PressKeys(XWindowOf(Box()), "Tab"));
              WhenReady([&] { return noRing() == kNoRing && yesRing() == kYes; },
                        [&] { ASSERT_TRUE(PressKeys(XWindowOf(Box()), "Escape")); });
            });
  EXPECT_EQ(ShowMessageBox(m_owner.GetHWND(), kQuestion, true), 0u);
  EXPECT_TRUE(yesFirst);
}

TEST_F(MessageBoxTest, OneButtonFormShowsAnEightyPixelOk) {
  bool noHidden = false;
  std::u16string yesText;
  int yesWidth = 0;
  WhenReady([] { return BoxReady(u"msg_btn_yes"); },
            [&] {
              HWND box = Box();
              noHidden = !Control(box, u"msg_btn_no")->IsVisible();
              CControlUI* yes = Control(box, u"msg_btn_yes");
              yesText = yes->GetText();
              RECT pos = yes->GetPos();
              yesWidth = pos.right - pos.left;
              Click(box, u"msg_btn_yes");
            });
  // Passing false asks for the one-button form, which the callback checked above: no is hidden,
  // and yes is relabelled and 80 pixels wide.
  EXPECT_EQ(ShowMessageBox(m_owner.GetHWND(), u"已完成", false), 1u);
  EXPECT_TRUE(noHidden);
  EXPECT_EQ(yesText, u"确定");
  EXPECT_EQ(yesWidth, 80);
}

TEST_F(MessageBoxTest, OwnerTakesNoInputWhileTheBoxIsUp) {
  HWND owner = m_owner.GetHWND();
  bool ownerEnabled = true;
  WhenReady([] { return BoxReady(u"msg_btn_no"); },
            [&] {
              // Read while the box is up; the owner must be disabled then.
              ownerEnabled = IsWindowEnabled(owner);
              // Clicks on the owner and its Alt+F4 go nowhere; the box's own click, queued
              // behind them, ends the box.
              Click(owner, u"probe_btn");
              ASSERT_TRUE(PressKeys(XWindowOf(owner), "alt+F4"));
              Click(Box(), u"msg_btn_no");
            });
  EXPECT_EQ(ShowMessageBox(owner, kQuestion, true), 0u);
  EXPECT_FALSE(ownerEnabled);
  // Pumping after the box has ended lets any stray click or close request reach the owner before
  // they are counted.
  PumpPending();
  EXPECT_EQ(m_owner.Count(u"click", u"probe_btn"), 0);
  EXPECT_EQ(m_owner.closeRequests, 0);
  EXPECT_TRUE(IsWindow(owner));

  // Afterwards the owner answers again.
  EXPECT_TRUE(IsWindowEnabled(owner));
  Click(owner, u"probe_btn");
  EXPECT_TRUE(PumpUntil([&] { return m_owner.Count(u"click", u"probe_btn") == 1; }));
}

TEST_F(MessageBoxTest, MessagesFromOtherThreadsAreHandledWhileTheBoxIsUp) {
  TestWindow other{u"frame.xml", skin::ToUtf16(VEMLO_TEST_SKINS)};
  HWND otherHwnd = other.Create(nullptr, u"other", 0, 0);
  ASSERT_NE(otherHwnd, nullptr);
  std::optional<LRESULT> sent;
  // The worker waits until the box exists, then posts and sends to a window of the test's thread.
  // SendMessage blocks the worker until that thread handles it, so the box's wait must dispatch
  // messages from other threads.
  std::thread worker([&] {
    while (!Box()) std::this_thread::yield();
    PostMessage(otherHwnd, WM_USER + 1, 1, 0);
    sent = SendMessage(otherHwnd, WM_USER + 2, 2, 0);
  });
  WhenReady([&] { return other.received.size() == 2 && BoxReady(u"msg_btn_yes"); },
            [&] { Click(Box(), u"msg_btn_yes"); });
  EXPECT_EQ(ShowMessageBox(m_owner.GetHWND(), kQuestion, true), 1u);
  worker.join();
  EXPECT_EQ(sent, 3);
  ASSERT_EQ(other.received.size(), 2u);
  EXPECT_EQ(other.received[0].msg, WM_USER + 1);
  // The sent message must be handled on the test's own thread, the one running the box.
  EXPECT_EQ(other.received[1].thread, std::this_thread::get_id());
}

// A null owner must still yield a working box that returns 1 for yes.
TEST_F(MessageBoxTest, WithoutAnOwnerTheBoxStillAnswers) {
  WhenReady([] { return BoxReady(u"msg_btn_yes"); }, [&] { Click(Box(), u"msg_btn_yes"); });
  EXPECT_EQ(ShowMessageBox(nullptr, kQuestion, true), 1u);
}

}  // namespace
}  // namespace vemlo::test
