/*
 * Starts GTK once, records which thread did it, and converts text between UTF-16 and UTF-8 through
 * GLib. EnsureKit stores the calling thread as the main thread before GTK is initialised, so
 * IsMainThread answers even when initialisation fails. g_started is set only after GTK and the
 * message queue have started.
 */
#include "platform/skin/kit.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/skin/message_queue.h"

namespace skin {
namespace {

std::once_flag g_startOnce;
bool g_started = false;
std::atomic<bool> g_haveMainThread{false};
std::thread::id g_mainThread;

}  // namespace

bool EnsureKit() {
  std::call_once(g_startOnce, [] {
    g_mainThread = std::this_thread::get_id();
    g_haveMainThread.store(true, std::memory_order_release);
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "skin kit: cannot open the display\n");
      return;
    }
    StartMessageQueue();
    g_started = true;
  });
  // A thread other than the first caller gets false even when the kit is running.
  return g_started && IsMainThread();
}

bool IsMainThread() {
  return g_haveMainThread.load(std::memory_order_acquire) &&
         std::this_thread::get_id() == g_mainThread;
}

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()),
                                static_cast<glong>(text.size()), nullptr, nullptr, nullptr);
  // Text GLib cannot convert yields an empty string, the same as empty input; ToUtf16 behaves the
  // same way.
  if (!utf8) return {};
  std::string result(utf8);
  g_free(utf8);
  return result;
}

std::u16string ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  glong written = 0;
  gunichar2* wide = g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr,
                                    &written, nullptr);
  if (!wide) return {};
  std::u16string result(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(written));
  g_free(wide);
  return result;
}

}  // namespace skin
