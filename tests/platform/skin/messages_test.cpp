// Handles, posted and sent messages across threads, and message loops.
#include <atomic>
#include <future>
#include <thread>

#include "platform/skin/message_queue.h"
#include "tests/platform/skin/skin_fixture.h"

namespace vemlo::test {
namespace {

using MessagesTest = SkinTest;

TEST_F(MessagesTest, StaleHandleFailsVisiblyEverywhere) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"stale", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(IsWindow(hwnd));
  // Destroying delivers exactly one final message and clears the window object's handle.
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(window.finalMessages, 1);
  EXPECT_EQ(window.GetHWND(), nullptr);

  // The slot is reused by the next window, but the old handle stays dead.
  TestWindow next;
  HWND reused = next.Create(nullptr, u"next", 0, 0);
  ASSERT_NE(reused, nullptr);
  // The new window must get a handle unequal to the old one, so the stale handle cannot reach it.
  EXPECT_NE(reused, hwnd);

  RECT rect;
  EXPECT_FALSE(IsWindow(hwnd));
  // Every call below must fail with its failure value on the dead handle instead of acting on the
  // window now in the slot.
  EXPECT_FALSE(PostMessage(hwnd, WM_USER + 1, 0, 0));
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), std::nullopt);
  EXPECT_FALSE(MoveWindow(hwnd, 0, 0, 10, 10, true));
  EXPECT_FALSE(GetWindowRect(hwnd, &rect));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_FALSE(EnableWindow(hwnd, false));
  EXPECT_FALSE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(CPaintManagerUI::FromWindow(hwnd), nullptr);
  EXPECT_EQ(GetWindowWidget(hwnd), nullptr);
  // From a worker thread the same calls must fail at once rather than block waiting for the main
  // thread; get() waits right away.
  auto fromWorker = std::async(std::launch::async, [&] {
    return std::make_pair(PostMessage(hwnd, WM_USER, 0, 0), SendMessage(hwnd, WM_USER, 0, 0));
  }).get();
  EXPECT_FALSE(fromWorker.first);
  EXPECT_EQ(fromWorker.second, std::nullopt);
  // Made-up handles are just as harmless.
  EXPECT_FALSE(IsWindow(nullptr));
  // Handles that were never issued must be refused the same way.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x12345678ABCDull))));
  EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(77)), WM_USER, 0, 0),
            std::nullopt);
  // None of the stale calls above may have harmed the window that reused the slot.
  EXPECT_TRUE(IsWindow(reused));
}

TEST_F(MessagesTest, SendOnTheMainThreadIsADirectCall) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"direct", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  // The handler's reply is wParam plus one (41 gives 42), returned by a direct call on this
  // thread.
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 5, 41, 0), 42);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].thread, std::this_thread::get_id());
  // A posted message waits for the loop.
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 6, 1, 2));
  // A post only queues; the handler runs once PumpUntil runs the loop.
  EXPECT_EQ(window.received.size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return window.received.size() == 2; }));
  EXPECT_EQ(window.received[1].msg, WM_USER + 6);
  EXPECT_EQ(window.received[1].lParam, 2);
}

TEST_F(MessagesTest, WorkerSendBlocksUntilTheMainThreadHandledIt) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"send", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  std::atomic<bool> sent{false};
  std::atomic<size_t> seenWhenReturned{0};
  std::optional<LRESULT> result;
  std::thread worker([&] {
    result = SendMessage(hwnd, WM_USER + 1, 99, 7);
    // Read right after SendMessage returns, proving the handler had already run on the main
    // thread.
    seenWhenReturned = window.received.size();
    sent = true;
  });
  // Nothing is handled (so the sender cannot return) until the main thread runs its loop.
  while (skin::PendingMessageCount() == 0) std::this_thread::yield();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(window.received.empty());
  // Running the loop handles the queued send, which replies 99 + 1 = 100 and releases the worker.
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); }));
  worker.join();
  EXPECT_EQ(result, 100);
  EXPECT_EQ(seenWhenReturned, 1u);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].thread, std::this_thread::get_id());
}

TEST_F(MessagesTest, PostedMessagesFromWorkersArriveInOrderOnTheMainThread) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"post", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  std::thread worker([&] {
    for (WPARAM i = 0; i < 50; ++i) PostMessage(hwnd, WM_USER + 2, i, 0);
  });
  // Joining first queues all 50 posts before any is handled, so order is checked over a full
  // queue.
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return window.received.size() == 50; }));
  for (WPARAM i = 0; i < 50; ++i) {
    EXPECT_EQ(window.received[i].wParam, i);
    EXPECT_EQ(window.received[i].thread, std::this_thread::get_id());
  }
}

TEST_F(MessagesTest, PendingSendIsReleasedWithFailureWhenTheWindowDies) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"dies", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  std::promise<std::optional<LRESULT>> outcome;
  std::thread worker([&] { outcome.set_value(SendMessage(hwnd, WM_USER + 3, 1, 0)); });
  // Wait without running the loop until the send is queued, then destroy the window.
  while (skin::PendingMessageCount() == 0) std::this_thread::yield();
  ASSERT_TRUE(DestroyWindow(hwnd));
  worker.join();
  EXPECT_EQ(outcome.get_future().get(), std::nullopt);
  EXPECT_TRUE(window.received.empty());
}

TEST_F(MessagesTest, WindowDestroyedInsideItsOwnHandlerGetsOneFinalMessage) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"close", 0, 0);
  ASSERT_NE(hwnd, nullptr);
  // The handler destroys the window while handling WM_CLOSE, yet the send still returns 0 and the
  // final message comes only once.
  EXPECT_EQ(SendMessage(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window.finalMessages, 1);
  // Kept windows are not destroyed by WM_CLOSE.
  TestWindow kept;
  // Set before Create; WM_CLOSE is then only counted in closeRequests.
  kept.keepOnClose = true;
  HWND keptHwnd = kept.Create(nullptr, u"kept", 0, 0);
  EXPECT_EQ(SendMessage(keptHwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(keptHwnd));
  EXPECT_EQ(kept.closeRequests, 1);
}

TEST_F(MessagesTest, ShowModalReturnsTheResultOfThePostedCloseAndFreesTheOwner) {
  TestWindow owner;
  Open(owner);
  TestWindow box(u"frame.xml");
  ASSERT_NE(box.Create(owner.GetHWND(), u"box", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
  bool ownerDisabledMeanwhile = false;
  // The check runs from ShowModal's own loop, when the owner must be disabled; Close(7) becomes
  // ShowModal's result, after which the owner is enabled again and the box destroyed.
  WhenReady([&] { return OnScreen(box.GetHWND()); },
            [&] {
              ownerDisabledMeanwhile = !IsWindowEnabled(owner.GetHWND());
              box.Close(7);
            });
  EXPECT_EQ(box.ShowModal(), 7u);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  EXPECT_FALSE(IsWindow(box.GetHWND()));
}

TEST_F(MessagesTest, QuitInsideANestedLoopEndsTheOuterLoopToo) {
  TestWindow outer;
  Open(outer);
  TestWindow inner;
  ASSERT_NE(inner.Create(outer.GetHWND(), u"inner", 0, 0), nullptr);
  std::vector<std::string> order;
  // The first callback starts the inner modal loop from inside the outer MessageLoop; the nested
  // WhenReady then posts the quit from inside the inner loop.
  WhenReady([] { return true; },
            [&] {
              WhenReady([&] { return OnScreen(inner.GetHWND()); }, [&] { PostQuitMessage(3); });
              inner.ShowModal();
              order.push_back("inner ended");
            });
  CPaintManagerUI::MessageLoop();
  order.push_back("outer ended");
  // The quit must end the inner loop first and then the outer one.
  EXPECT_EQ(order, (std::vector<std::string>{"inner ended", "outer ended"}));
  // The inner window still exists: only the loops ended.
  EXPECT_TRUE(IsWindow(inner.GetHWND()));
  // Nothing of the quit is left over for the next loop.
  PostMessage(outer.GetHWND(), WM_USER + 9, 0, 0);
  WhenReady([&] { return !outer.received.empty(); }, [] { PostQuitMessage(0); });
  CPaintManagerUI::MessageLoop();
  ASSERT_EQ(outer.received.size(), 1u);
}

TEST_F(MessagesTest, ModalLoopKeepsHandlingMessagesForOtherWindows) {
  TestWindow other;
  HWND otherHwnd = other.Create(nullptr, u"other", 0, 0);
  TestWindow box;
  ASSERT_NE(box.Create(nullptr, u"box", 0, 0), nullptr);
  HWND boxHwnd = box.GetHWND();
  std::optional<LRESULT> sent;
  std::thread worker([&] {
    while (!IsWindow(boxHwnd) || FindWindowW(u"TestWindow", u"box") == nullptr) std::this_thread::yield();
    PostMessage(otherHwnd, WM_USER + 1, 10, 0);
    // This send blocks until the box's modal loop handles it for the other window; 20 gives 21.
    sent = SendMessage(otherHwnd, WM_USER + 2, 20, 0);
    // Posted only after the send returned, so both messages to the other window are handled first;
    // wParam 1 becomes ShowModal's result.
    PostMessage(boxHwnd, WM_CLOSE, 1, 0);
  });
  EXPECT_EQ(box.ShowModal(), 1u);
  worker.join();
  EXPECT_EQ(sent, 21);
  ASSERT_EQ(other.received.size(), 2u);
  EXPECT_EQ(other.received[0].msg, WM_USER + 1);
  EXPECT_EQ(other.received[1].msg, WM_USER + 2);
}

TEST_F(MessagesTest, AModalLoopInsideAPostedMessageStillTakesPostedMessages) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"host", 0, 0);
  TestWindow box;
  ASSERT_NE(box.Create(hwnd, u"box", WS_POPUP, 0), nullptr);
  UINT result = 0;
  // The handler runs while a posted message is being handled and starts a modal loop there, which
  // must still fire the timer and take the close.
  window.onUserMessage = [&](UINT) {
    WhenReady([&] { return OnScreen(box.GetHWND()); }, [&] { box.Close(5); });
    result = box.ShowModal();
    // Ends the outer MessageLoop once the modal loop has returned 5.
    PostQuitMessage(0);
  };
  PostMessage(hwnd, WM_USER + 1, 0, 0);
  CPaintManagerUI::MessageLoop();
  EXPECT_EQ(result, 5u);
}

TEST_F(MessagesTest, FindWindowMatchesClassAndCaption) {
  TestWindow window;
  HWND hwnd = window.Create(nullptr, u"findme", 0, 0);
  EXPECT_EQ(FindWindowW(u"TestWindow", u"findme"), hwnd);
  EXPECT_EQ(FindWindowW(u"TestWindow", u"other"), nullptr);
  // An unknown class matches nothing even with no caption given.
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
  DestroyWindow(hwnd);
  // A destroyed window is no longer found.
  EXPECT_EQ(FindWindowW(u"TestWindow", u"findme"), nullptr);
}

}  // namespace
}  // namespace vemlo::test
