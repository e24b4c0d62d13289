#pragma once
// The main thread's message queue and its loops. Any thread may post or send; the queue is
// a GLib source on the default main context, so queued messages are handled by whatever runs
// that context (the kit's loops, and nested GTK loops such as a dialog's).
#include <cstddef>
#include <optional>

#include "platform/os/win_types.h"

namespace skin {

// Called once by EnsureKit on the main thread.
void StartMessageQueue();

bool PostToQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// From another thread: queues the message and waits until it is handled or its window dies.
std::optional<LRESULT> SendThroughQueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuit(int exitCode);
// Drops the messages queued for a window that is being destroyed; waiting senders get nullopt.
void DiscardMessagesFor(HWND hwnd);
// Messages waiting in the queue (posted and sent). Any thread.
std::size_t PendingMessageCount();

// One running message loop. `modal`: the window whose life bounds the loop (nullptr: the
// loop runs until WM_QUIT). `result`: wParam of the last WM_CLOSE posted to `modal` that the
// loop took from the queue.
struct LoopFrame {
  HWND modal = nullptr;
  UINT result = 0;
  bool quit = false;
  int exitCode = 0;
};

// Runs the loop until WM_QUIT (then posted again if another loop runs around this one) or,
// for a modal loop, until the window is gone.
void RunLoop(LoopFrame& frame);

}  // namespace skin
