// Start-up time and memory of the browser layer: a fresh runtime (new cache folder) on a
// private Xvfb opens a local page; prints the time from CefInitialize to the page's load end
// and the proportional set size (PSS) of this process and the engine's processes.
// Usage: browser_bench [--no-compositing]   (the engine's WEBKIT_DISABLE_COMPOSITING_MODE)
//
// Measured on the 2-core build machine under load (Xvfb, WebKitGTK 2.50): load end 0.9-1.2 s
// after CefInitialize (most of it the first web and network processes starting); PSS of the
// whole tree 277 MB with the engine's default compositing, 216 MB with compositing off. The
// layer therefore turns accelerated compositing off on displays without direct rendering
// (see platform/browser/direct_rendering.h): now 215 MB by default. The media framework is
// not started (no registry is built in the cache).
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/browser/cef_app.h"
#include "platform/browser/cef_client.h"
#include "platform/skin/kit.h"
#include "platform/skin/window_impl_base.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace {

class Host : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"BenchHost"; }
  std::u16string GetSkinFolder() override { return u""; }
  std::u16string GetSkinFile() override { return u"browser_host.xml"; }
  RECT BodyRect() { return m_PaintManager.FindControl(u"body")->GetPos(); }
};

const auto g_start = std::chrono::steady_clock::now();

double Since() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

class Client : public CefClient, public CefLoadHandler, public CefLifeSpanHandler {
 public:
  bool loaded = false;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser>) override { printf("  created %.2f\n", Since()); }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override {
    printf("  committed %.2f\n", Since());
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) override { loaded = true; }
  IMPLEMENT_REFCOUNTING(Client);
};

// Pss in kB of one process, 0 when unreadable.
long PssOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

int ParentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  int parent = 0;
  char state = 0;
  if (close != std::string::npos) sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
  return parent;
}

// This process and its descendants.
long TreePss() {
  long total = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    for (int p = pid; p > 1; p = ParentOf(p)) {
      if (p == getpid()) {
        total += PssOf(pid);
        break;
      }
    }
  }
  if (proc) closedir(proc);
  return total;
}

void PumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--no-compositing") == 0) {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  }
  vemlo::test::XvfbSession display({.sessionBus = true});
  vemlo::test::TempFolder home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  vemlo::test::HttpTestServer server;
  server.Serve("/page", {.headers = {{"Content-Type", "text/html"}},
                         .body = "<title>Bench</title><h1>Page</h1><p>Some text.</p>"});
  if (!display.Started() || !skin::EnsureKit()) return 1;
  CPaintManagerUI::SetResourcePath(skin::ToUtf16(VEMLO_BENCH_SKINS));
  Host* host = new Host();
  host->Create(nullptr, u"bench", 0, 0, 0, 0);
  host->ShowWindow(true, true);

  const auto start = std::chrono::steady_clock::now();
  CefSettings settings;
  settings.cache_path.FromString(home / "TarnBrowser/");
  printf("  window %.2f\n", Since());
  if (!CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr)) return 1;
  printf("  initialized %.2f\n", Since());
  CefRefPtr<Client> client = new Client();
  CefWindowInfo info;
  info.SetAsChild(host->GetHWND(), host->BodyRect());
  CefBrowserHost::CreateBrowser(info, client.get(), server.Url("/page"), CefBrowserSettings(),
                                nullptr);
  while (!client->loaded) g_main_context_iteration(nullptr, TRUE);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PumpFor(std::chrono::seconds(2));  // let the page settle
  printf("load %.2f s, PSS %ld MB (%s)\n", seconds, TreePss() / 1024,
         getenv("WEBKIT_DISABLE_COMPOSITING_MODE") ? "compositing off by the engine's variable" : "layer's settings");
  printf("  media registry built: %s\n",
         vemlo::test::PathExists(home / "cache/gstreamer-1.0") ? "yes" : "no");
  CefShutdown();
  return 0;
}
