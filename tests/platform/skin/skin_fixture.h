#pragma once
// The fixture of the skin kit's tests: the kit started on the test's display, skins read
// from the test skins folder.
#include <gtest/gtest.h>

#include "platform/skin/kit.h"
#include "platform/skin/window_impl_base.h"
#include "tests/platform/skin/gui_test_helpers.h"
#include "tests/platform/skin/test_window.h"

namespace vemlo::test {

class SkinTest : public testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    ASSERT_TRUE(skin::EnsureKit());
    CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_TEST_SKINS));
  }
  void TearDown() override { PumpPending(); }

  // A shown window from `file`, on screen when this returns.
  static void Open(TestWindow& window, int x = 100, int y = 100) {
    ASSERT_NE(window.Create(nullptr, u"test", 0, 0, x, y), nullptr);
    window.ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return OnScreen(window.GetHWND()); }));
  }
};

}  // namespace vemlo::test
