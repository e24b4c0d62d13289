#pragma once
// Work run later on the runtime's UI thread. In the client process that thread is the GTK main
// thread (every browser event arrives there); tasks are posted from any thread.
#include <cstdint>

#include "platform/browser/cef_ref.h"

enum CefThreadId {
  TID_UI = 0,  // the client process's main thread
};

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// Runs `task` on `threadId` on a later turn of its loop (after `delayMs` milliseconds for the
// delayed form), holding a reference until then. A task whose time comes while the runtime is
// not running (before CefInitialize, after CefShutdown) is dropped unrun. False for a thread
// that does not exist or a null task. Any thread.
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, std::int64_t delayMs);
