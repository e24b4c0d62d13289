#pragma once
// Runs the real client program for a test: a private program folder holding copies of
// VemloClient, its renderer module and skin/, a pelo.ini naming a page of a local test server,
// a private X display with a session bus, and a private cache folder. The test drives the
// client with xdotool and the session bus and reads it back from screenshots, the test
// server's records and the clipboard.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_session.h"

namespace vemlo::test {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Polls `condition` every 50 ms until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

class ClientHarness {
 public:
  struct Options {
    int screenWidth = 1920;
    int screenHeight = 1080;
    std::vector<std::string> environment;  // more "NAME=VALUE" for the client
  };
  explicit ClientHarness(Options options);
  ClientHarness() : ClientHarness(Options{}) {}
  ~ClientHarness();

  HttpTestServer& Server() { return m_server; }
  // What pages told the server with requests of "/report?KEY=VALUE" (VALUE URL-encoded): the
  // last value for each key.
  std::map<std::string, std::string> PageReports();
  const TempFolder& Folder() const { return m_folder; }
  std::string ProgramPath() const { return m_folder / "VemloClient"; }
  std::string CachePath() const { return m_folder / "cache/TarnBrowser/"; }

  // Serves `html` at `path` as text/html.
  void ServePage(const std::string& path, const std::string& html);
  // pelo.ini's loginurl: the server's `path`.
  void ConfigureLoginPath(const std::string& path);

  // Starts the client; false when it cannot be started.
  bool Start();
  ChildProcess& Client() { return *m_client; }
  // The client's standard error (and output) so far.
  std::string Output() const;
  // Waits for a line of the client's log whose event is `event` ("PROGRAM[PID] TIME LEVEL
  // event: details") and whose details contain `details`.
  bool WaitForLogLine(const std::string& event, const std::string& details = {},
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits for the client to end; its exit code.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The frame window (title "Vemlo"), once it is visible; 0 when none shows within `limit`.
  unsigned long WaitForFrame(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The visible top-level windows of the client other than the frame (the message box).
  std::vector<unsigned long> OtherWindows();
  std::optional<WindowGeometry> Geometry(unsigned long window);

  // Waits until the screen pixel at (x, y) has the colour 0xRRGGBB.
  bool WaitForPixel(int x, int y, unsigned rgb, std::chrono::milliseconds limit = std::chrono::seconds(20));
  static unsigned PixelAt(int x, int y);

  // The visible text of the page: clicks at (x, y) inside it, selects all and copies.
  std::string PageText(int clickX, int clickY);

  // Calls a method of the client's session-bus endpoint; true when it answered without error.
  bool CallEndpoint(const std::string& method, const std::vector<std::string>& args = {});

  // Waits for the server to see `count` requests of `path`.
  bool WaitForPathRequests(const std::string& path, size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
  size_t PathRequestCount(const std::string& path) const;

  // The client's first web process, 0 when there is none.
  pid_t WebProcess() const;

 private:
  XvfbSession m_display;
  TempFolder m_folder;
  HttpTestServer m_server;
  std::vector<std::string> Environment() const;

  std::unique_ptr<ChildProcess> m_client;
  std::vector<std::string> m_environment;
};

}  // namespace vemlo::test
