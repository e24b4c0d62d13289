// A load past its commit limit is stopped; the failure that follows is reported as a timeout
// (browser_events.cpp reads commitTimedOut).
#include "platform/browser/load_watchdog.h"

#include "platform/browser/browser_impl.h"

namespace {

gboolean OnCommitLimit(gpointer data) {
  auto& browser = *static_cast<BrowserImpl*>(data);
  auto& events = browser.Events();
  events.commitTimer = 0;
  events.commitTimedOut = true;
  if (WebKitWebView* view = browser.View()) webkit_web_view_stop_loading(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void StartCommitWatch(BrowserImpl& browser) {
  EndCommitWatch(browser);
  auto& events = browser.Events();
  events.commitTimedOut = false;
  if (events.commitLimitMs <= 0) return;
  events.commitTimer =
      g_timeout_add(static_cast<guint>(events.commitLimitMs), OnCommitLimit, &browser);
}

void EndCommitWatch(BrowserImpl& browser) {
  auto& events = browser.Events();
  if (events.commitTimer) g_source_remove(events.commitTimer);
  events.commitTimer = 0;
}
