/*
 * Static path settings, the outer message loop and per-window queries of the paint manager. The
 * resource path is one process-wide value. FromWindow and GetMinInfo look up the top window only
 * on the main thread; on any other thread they return nullptr or an empty size without touching
 * window objects.
 */
#include <unistd.h>

#include <climits>

#include "platform/skin/control_state.h"
#include "platform/skin/dispatch.h"
#include "platform/skin/handle_table.h"
#include "platform/skin/kit.h"
#include "platform/skin/message_queue.h"
#include "platform/skin/top_window.h"
#include "platform/skin/window_impl_base.h"

namespace {

// One path shared by every manager in the process; empty means no path has been chosen yet.
std::u16string& ResourcePath() {
  static std::u16string path;
  return path;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() : m_pState(std::make_unique<skin::PaintManagerState>()) {}

CPaintManagerUI::~CPaintManagerUI() = default;

void CPaintManagerUI::SetInstance(void*) { skin::EnsureKit(); }

std::u16string CPaintManagerUI::GetInstancePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating NUL, so the copy uses the returned length, and one byte is kept
  // spare. Example: /opt/app/bin/app gives /opt/app/bin/.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return u"./";
  std::string path(buffer, static_cast<size_t>(length));
  return skin::ToUtf16(path.substr(0, path.find_last_of('/') + 1));
}

void CPaintManagerUI::SetResourcePath(const std::u16string& path) {
  ResourcePath() = path;
  // The stored path always ends with a slash so file names can be appended directly; an empty path
  // stays empty, and GetResourcePath then falls back to the executable's folder.
  if (!path.empty() && path.back() != u'/') ResourcePath() += u'/';
}

const std::u16string& CPaintManagerUI::GetResourcePath() {
  if (ResourcePath().empty()) ResourcePath() = GetInstancePath();
  return ResourcePath();
}

void CPaintManagerUI::MessageLoop() {
  if (!skin::EnsureKit()) return;
  // With no modal window, the loop ends only on WM_QUIT.
  skin::LoopFrame frame;
  skin::RunLoop(frame);
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hwnd) {
  skin::TopWindow* window = skin::IsMainThread() ? skin::LookupTop(hwnd) : nullptr;
  return window ? &skin::WindowAccess::PaintManager(window->Owner()) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(const std::u16string& name) const {
  auto found = m_pState->byName.find(name);
  return found == m_pState->byName.end() ? nullptr : found->second;
}

HWND CPaintManagerUI::GetPaintWindow() const {
  return skin::IsLiveHandle(m_pState->hwnd) ? m_pState->hwnd : nullptr;
}

SIZE CPaintManagerUI::GetMinInfo() const {
  skin::TopWindow* window = skin::IsMainThread() ? skin::LookupTop(m_pState->hwnd) : nullptr;
  return window ? window->MinimumSize() : SIZE{};
}
