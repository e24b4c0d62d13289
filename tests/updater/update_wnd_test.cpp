// CUpdateWnd in this process, on a private display: what the job's messages show.
#include "updater/update_wnd.h"

#include <gtest/gtest.h>

#include "tests/support/xvfb_session.h"

namespace {

// Exposes the paint manager's control lookup so the tests can read labels and the bar by name.
class TestUpdateWnd : public CUpdateWnd {
 public:
  CControlUI* Find(const std::u16string& name) const { return m_PaintManager.FindControl(name); }
};

class UpdateWndTest : public testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetInstance(nullptr);
    CPaintManagerUI::SetResourcePath(VEMLO_SKIN_DIR_U);
    m_pWnd = new TestUpdateWnd();
    // The extended style is given with APPWINDOW and STATICEDGE so the first test can see
    // InitWindow replace them. If creation fails, ASSERT_NE ends the test early.
    m_hWnd = m_pWnd->Create(nullptr, u"Vemlo--升级", 0x100,
                            WS_EX_APPWINDOW | WS_EX_STATICEDGE | WS_EX_TOOLWINDOW);
    ASSERT_NE(m_hWnd, nullptr);
    m_pWnd->CenterWindow();
    m_pWnd->ShowWindow(true, true);
  }
  void TearDown() override {
    // A test may already have ended the window, so only a live handle is destroyed.
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  }
  std::u16string Text(const std::u16string& name) const {
    CControlUI* control = m_pWnd->Find(name);
    // A missing control reads as "<missing>", so a lookup failure shows up as a text mismatch
    // instead of a null dereference.
    return control ? control->GetText() : u"<missing>";
  }

  TestUpdateWnd* m_pWnd = nullptr;  // owned by the kit once created
  HWND m_hWnd = nullptr;
};

TEST_F(UpdateWndTest, InitWindowMakesAToolWindowAboveOthersAndPublishesTheHandle) {
  // InitWindow stores the handle in the global g_hUpdateWnd and rewrites the extended style. Tool
  // window and topmost are set, and the APPWINDOW and STATICEDGE given to Create are dropped.
  EXPECT_EQ(g_hUpdateWnd, m_hWnd);
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
  EXPECT_FALSE(exStyle & WS_EX_STATICEDGE);
}

TEST_F(UpdateWndTest, ProgressShowsThePercentageInTheLabelAndTheBar) {
  auto* progress = dynamic_cast<CProgressUI*>(m_pWnd->Find(u"pro_gress"));
  ASSERT_NE(progress, nullptr);
  const struct {
    WPARAM percent;
    const char16_t* text;
  } cases[] = {{57, u"57%"}, {0, u"0%"}, {100, u"100%"}, {1, u"1%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    // WPARAM carries the percentage. The label shows it with '%', and the bar takes the same
    // value, 0 and 100 included.
    ASSERT_TRUE(SendMessage(m_hWnd, WM_UPDATE_PROGRESS, c.percent, 0).has_value());
    EXPECT_EQ(Text(u"lab_value"), c.text);
    EXPECT_EQ(progress->GetValue(), static_cast<int>(c.percent));
  }
}

TEST_F(UpdateWndTest, CountLabelShowsCurrentOfTotalCutToNineCharacters) {
  const struct {
    int current, total;
    const char16_t* text;
  } cases[] = {
      {1, 3, u"(1/3)"},
      {2, 5, u"(2/5)"},
      {12, 345, u"(12/345)"},
      {123, 4567, u"(123/4567"},        // ten characters: the last is cut
      {1234567, 2000000, u"(1234567/"},  // far longer: its first nine
  };
  for (const auto& c : cases) {
    // UpdateCountLabel reads these two globals rather than taking arguments, so they are set
    // first. "(123/4567)" has ten characters, so its closing parenthesis is the one cut.
    g_nCurrentFile = c.current;
    g_nTotalFiles = c.total;
    m_pWnd->UpdateCountLabel();
    EXPECT_EQ(Text(u"lab_count"), c.text);
  }
}

TEST_F(UpdateWndTest, ClosingCancelsTheJobAndKeepsTheWindowForItsReports) {
  ASSERT_FALSE(m_pWnd->IsCancelled());
  SendMessage(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);  // what the window's close request sends
  // Closing only sets the cancel flag. The window stays, so the job's final report still has a
  // window to reach.
  EXPECT_TRUE(m_pWnd->IsCancelled());
  EXPECT_TRUE(IsWindow(m_hWnd));
  // The job's last report still arrives; it ends the loop without showing anything.
  UpdateResult cancelled;
  cancelled.failure = UpdateFailure::Cancelled;
  m_pWnd->OnJobEnded(cancelled);
  CPaintManagerUI::MessageLoop();  // returns: the report posted the quit message
  EXPECT_EQ(m_pWnd->Result().failure, UpdateFailure::Cancelled);
  // A cancelled run shows no message.
  EXPECT_FALSE(m_pWnd->Find(u"lab_message")->IsVisible());
}

TEST_F(UpdateWndTest, AFailureShowsItsSentenceUntilTheLoopEndsByItself) {
  UpdateResult failed;
  failed.failure = UpdateFailure::HttpStatus;
  failed.nHttpStatus = 404;
  m_pWnd->OnJobEnded(failed);  // as from the job's thread: posted
  // Nothing changes until the loop handles the posted report.
  EXPECT_EQ(Text(u"lab_message"), u"");
  CPaintManagerUI::MessageLoop();  // shows the failure, then ends after the shown period
  // The sentence carries the status code 404 from nHttpStatus, and the status label is hidden
  // while the message shows.
  EXPECT_EQ(Text(u"lab_message"), u"下载更新文件失败（服务器返回 404）。将继续使用当前版本。");
  EXPECT_TRUE(m_pWnd->Find(u"lab_message")->IsVisible());
  EXPECT_FALSE(m_pWnd->Find(u"lab_status")->IsVisible());
  EXPECT_EQ(m_pWnd->Result().failure, UpdateFailure::HttpStatus);
}

TEST_F(UpdateWndTest, ClosingWhileAFailureShowsEndsTheLoopWithoutCancelling) {
  UpdateResult failed;
  failed.failure = UpdateFailure::DiskFull;
  // ShowFailure is called directly, so the text is set at once. The WM_CLOSE posted next is what
  // ends the loop.
  m_pWnd->ShowFailure(failed);
  EXPECT_EQ(Text(u"lab_message"), u"磁盘空间不足，无法保存更新文件。将继续使用当前版本。");
  PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  CPaintManagerUI::MessageLoop();  // ends: closing a shown failure ends the showing
  // Closing while a failure shows ends the showing, but it does not count as a cancel.
  EXPECT_FALSE(m_pWnd->IsCancelled());
}

TEST(UpdateWndReports, ReportsBeforeTheWindowExistsArriveOnceItDoes) {
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourcePath(VEMLO_SKIN_DIR_U);
  auto* pWnd = new TestUpdateWnd();
  // Reports made before Create are kept and delivered once the window exists. The count becomes
  // (2/3) from the list of 3 and file 2, and the default UpdateResult{} ends the loop as a
  // success.
  pWnd->OnListRead(3);
  pWnd->OnFileStarted(2);
  pWnd->OnProgress(57);
  pWnd->OnJobEnded(UpdateResult{});
  const HWND hWnd = pWnd->Create(nullptr, u"Vemlo--升级", 0x100, WS_EX_TOOLWINDOW);
  ASSERT_NE(hWnd, nullptr);
  CPaintManagerUI::MessageLoop();  // the success report ends it
  EXPECT_EQ(pWnd->Find(u"lab_count")->GetText(), u"(2/3)");
  EXPECT_EQ(pWnd->Find(u"lab_value")->GetText(), u"57%");
  DestroyWindow(hWnd);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // One Xvfb environment for the whole binary gives every test a private display.
  testing::AddGlobalTestEnvironment(new vemlo::test::XvfbEnvironment());
  return RUN_ALL_TESTS();
}
