#pragma once
// One runtime per test program: a private display and session bus, the skin kit, a host
// window, and CefInitialize with a recording application object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/platform/browser/browser_test_support.h"
#include "tests/support/temp_folder.h"

namespace vemlo::test {

class TestBrowserApp : public CefApp, public CefBrowserProcessHandler {
 public:
  explicit TestBrowserApp(bool addSwitches) : addSwitches_(addSwitches) {}

  std::string processType = "(not called)";
  int contextInitialized = 0;
  int childLaunches = 0;
  std::string lastChildCommandLine;

  void OnBeforeCommandLineProcessing(const CefString& type,
                                     CefRefPtr<CefCommandLine> commandLine) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override { ++contextInitialized; }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) override;

 private:
  bool addSwitches_;
  IMPLEMENT_REFCOUNTING(TestBrowserApp);
};

class BrowserEnvironment : public testing::Environment {
 public:
  // `addSwitches`: the app adds the system's switches ("--disable-web-security", ...).
  // `persistentCache`: website data under a temporary cache folder, else none kept.
  BrowserEnvironment(bool addSwitches, bool persistentCache)
      : addSwitches_(addSwitches), persistentCache_(persistentCache) {}
  void SetUp() override;
  void TearDown() override;

  static BrowserEnvironment& Get() { return *instance_; }
  HostWindow& Window() { return *window_; }
  TestBrowserApp& App() { return *app_; }
  // The cache folder given to the runtime (empty when none).
  const std::string& CachePath() const { return cachePath_; }

 private:
  static inline BrowserEnvironment* instance_ = nullptr;
  bool addSwitches_;
  bool persistentCache_;
  std::unique_ptr<TempFolder> home_;
  std::string cachePath_;
  CefRefPtr<TestBrowserApp> app_;
  HostWindow* window_ = nullptr;
};

// A browser in the host window's body with a recording client.
CefRefPtr<CefBrowser> OpenBrowser(CefRefPtr<TestClient> client, const std::string& url);
// Closes it through its window handle and waits for OnBeforeClose.
void CloseBrowser(CefRefPtr<TestClient> client);

}  // namespace vemlo::test
