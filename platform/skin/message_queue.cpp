/*
 * Carries messages from any thread to windows on the main thread. Posts and sends go into one
 * mutex-guarded deque. A GLib source on the default context becomes ready whenever the deque is
 * non-empty and dispatches one message per iteration through DispatchToWindow. A sender blocks on
 * a PendingSend until the main thread has handled or discarded its message. RunLoop nests loop
 * frames on g_loops; a quit ends the innermost frame and is passed outward as each frame returns.
 */
#include "platform/skin/message_queue.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"

namespace skin {
namespace {

// A cross-thread send: the sender waits on `done`.
struct PendingSend {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  // nullopt when the handle was stale at dispatch or the message was discarded.
  std::optional<LRESULT> result;

  void Finish(std::optional<LRESULT> value) {
    std::lock_guard<std::mutex> hold(lock);
    result = value;
    finished = true;
    done.notify_all();
  }
};

struct QueuedMessage {
  HWND hwnd = nullptr;  // nullptr only for WM_QUIT
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<PendingSend> send;  // set for sent messages
};

std::mutex g_lock;
std::deque<QueuedMessage> g_queue;
GSource* g_source = nullptr;

// Main thread only.
std::vector<LoopFrame*> g_loops;
bool g_quitPending = false;  // a quit arrived while no loop ran
int g_quitCode = 0;

// Caller holds g_lock.
void UpdateReadyTime() {
  // A ready time of 0 makes the source dispatch on the next iteration and -1 leaves it idle; this
  // is how the source fires, since it has no prepare or check function.
  if (g_source) g_source_set_ready_time(g_source, g_queue.empty() ? -1 : 0);
}

void Enqueue(QueuedMessage message) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_queue.push_back(std::move(message));
  UpdateReadyTime();
}

void EndInnermostLoop(int exitCode) {
  // With no loop running, the quit is kept and ends the next RunLoop at once.
  if (g_loops.empty()) {
    g_quitPending = true;
    g_quitCode = exitCode;
    return;
  }
  LoopFrame* frame = g_loops.back();
  frame->quit = true;
  frame->exitCode = exitCode;
}

void Handle(QueuedMessage& message) {
  if (message.msg == WM_QUIT && message.hwnd == nullptr) {
    EndInnermostLoop(static_cast<int>(message.wParam));
    return;
  }
  // A posted close to a modal window (not a sent one) stores its wParam as the result of each loop
  // running that window, before the window sees the message.
  if (message.msg == WM_CLOSE && !message.send) {
    for (LoopFrame* frame : g_loops) {
      if (frame->modal == message.hwnd) frame->result = static_cast<UINT>(message.wParam);
    }
  }
  std::optional<LRESULT> result =
      DispatchToWindow(message.hwnd, message.msg, message.wParam, message.lParam);
  if (message.send) message.send->Finish(result);
}

gboolean DispatchOne(GSource*, GSourceFunc, gpointer) {
  QueuedMessage message;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_queue.empty()) {
      // Nothing is queued, so the ready time is reset and the source stops firing.
      UpdateReadyTime();
      return G_SOURCE_CONTINUE;
    }
    message = std::move(g_queue.front());
    g_queue.pop_front();
    UpdateReadyTime();
  }
  // Handled outside the lock, so a handler can post new messages while it runs.
  Handle(message);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {nullptr, nullptr, DispatchOne, nullptr, nullptr, nullptr};

bool KeepsRunning(const LoopFrame& frame) {
  if (frame.quit) return false;
  // A modal loop also ends once its window's handle goes stale.
  return frame.modal == nullptr || IsLiveHandle(frame.modal);
}

}  // namespace

void StartMessageQueue() {
  GSource* source = g_source_new(&g_sourceFuncs, sizeof(GSource));
  g_source_set_name(source, "skin kit messages");
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // A handler may run a modal loop (a message box), which must go on taking messages.
  g_source_set_can_recurse(source, TRUE);
  g_source_attach(source, nullptr);
  std::lock_guard<std::mutex> hold(g_lock);
  g_source = source;
  UpdateReadyTime();
}

bool PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsLiveHandle(hwnd)) return false;
  Enqueue({hwnd, msg, wParam, lParam, nullptr});
  return true;
}

std::optional<LRESULT> SendThroughQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsLiveHandle(hwnd)) return std::nullopt;
  auto send = std::make_shared<PendingSend>();
  Enqueue({hwnd, msg, wParam, lParam, send});
  std::unique_lock<std::mutex> wait(send->lock);
  // The sender's thread blocks here until Finish runs on the main thread.
  send->done.wait(wait, [&] { return send->finished; });
  return send->result;
}

void PostQuit(int exitCode) {
  Enqueue({nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, nullptr});
}

void DiscardMessagesFor(HWND hwnd) {
  std::vector<std::shared_ptr<PendingSend>> released;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    std::deque<QueuedMessage> kept;
    for (QueuedMessage& message : g_queue) {
      if (message.hwnd != hwnd) {
        kept.push_back(std::move(message));
      } else if (message.send) {
        // Posted messages for the handle are dropped. Their senders are woken with nullopt after
        // the lock is released.
        released.push_back(std::move(message.send));
      }
    }
    g_queue.swap(kept);
    UpdateReadyTime();
  }
  for (auto& send : released) send->Finish(std::nullopt);
}

std::size_t PendingMessageCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_queue.size();
}

void RunLoop(LoopFrame& frame) {
  // A quit that arrived while no loop ran ends this loop before it starts, with that exit code.
  if (g_quitPending) {
    g_quitPending = false;
    frame.quit = true;
    frame.exitCode = g_quitCode;
    return;
  }
  g_loops.push_back(&frame);
  while (KeepsRunning(frame)) g_main_context_iteration(nullptr, TRUE);
  // Example: a quit with code 3 during a modal loop ends that loop and is posted again, so the
  // outer loop also ends with 3. A modal loop that ends because its window closed posts nothing.
  g_loops.pop_back();
  // The quit ends every loop: pass it to the loop around this one.
  if (frame.quit && !g_loops.empty()) PostQuit(frame.exitCode);
}

}  // namespace skin
