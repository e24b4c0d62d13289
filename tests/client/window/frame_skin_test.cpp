// The shipped frame skin as screen readers see it.
#include <atk/atk.h>

#include "platform/skin/control_state.h"
#include "platform/skin/kit.h"
#include "tests/platform/skin/gui_test_helpers.h"
#include "tests/platform/skin/test_window.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {
namespace {

// The Xvfb environment is registered during static initialisation, so every test in this binary
// runs against its private display; the pointer exists only so the registration call runs.
[[maybe_unused]] testing::Environment* const g_display =
    testing::AddGlobalTestEnvironment(new XvfbEnvironment());

TEST(FrameSkin, TitleButtonsCarryTheirNamesForScreenReaders) {
  CPaintManagerUI::SetInstance(nullptr);
  // The test stops here if the kit cannot be brought up, so no window is ever built from
  // BrowserWnd.xml without it.
  ASSERT_TRUE(skin::EnsureKit());
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_SKIN_DIR));
  TestWindow frame{u"BrowserWnd.xml"};
  ASSERT_NE(frame.Create(nullptr, u"Vemlo", 0, 0), nullptr);
  const struct {
    const char16_t* button;
    const char* name;
  } expected[] = {{u"minbtn", "最小化"}, {u"maxbtn", "最大化"}, {u"restorebtn", "还原"},
                  {u"closebtn", "关闭"}, {u"close", "退出"}};
  for (const auto& e : expected) {
    CControlUI* button = Control(frame.GetHWND(), e.button);
    ASSERT_NE(button, nullptr);
    // The name is read through the widget behind the control's state, which is what a screen
    // reader sees, and the role must be a push button for each title button.
    AtkObject* accessible = gtk_widget_get_accessible(button->State().widget);
    EXPECT_STREQ(atk_object_get_name(accessible), e.name);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
  }
  // The frame is destroyed and pending events are pumped, so nothing of it is left for later tests
  // in the same process.
  DestroyWindow(frame.GetHWND());
  PumpPending();
}

}  // namespace
}  // namespace vemlo::test
