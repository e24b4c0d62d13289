// Tasks as GLib sources of the default main context (attaching a source is thread-safe).
#include "platform/browser/cef_task.h"

#include <glib.h>

#include <algorithm>

#include "platform/browser/runtime.h"

namespace {

gboolean RunTask(gpointer data) {
  if (GetBrowserRuntime()) static_cast<CefTask*>(data)->Execute();
  return G_SOURCE_REMOVE;
}

void ReleaseTask(gpointer data) { static_cast<CefTask*>(data)->Release(); }

}  // namespace

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  return CefPostDelayedTask(threadId, std::move(task), 0);
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, std::int64_t delayMs) {
  if (threadId != TID_UI || !task) return false;
  const auto delay = static_cast<guint>(std::clamp<std::int64_t>(delayMs, 0, G_MAXUINT));
  GSource* source = g_timeout_source_new(delay);
  task->AddRef();  // released by the source's destroy notify
  g_source_set_callback(source, RunTask, task.get(), ReleaseTask);
  g_source_attach(source, nullptr);
  g_source_unref(source);
  return true;
}
