#pragma once
// A private X display for GUI tests: its own Xvfb (display number chosen by Xvfb itself, so
// tests can run in parallel) and, on request, its own session bus. DISPLAY and
// DBUS_SESSION_BUS_ADDRESS point at them while the session lives (and NO_AT_BRIDGE=1 keeps
// GTK's accessibility bus out of tests). The servers end with the test program even when it
// is killed (with the thread that started them: start sessions on the main thread). Helpers drive the display
// with xdotool and read it back through screenshots (ImageMagick's import).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vemlo::test {

class XvfbSession {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    bool sessionBus = false;
  };
  explicit XvfbSession(Options options);
  XvfbSession() : XvfbSession(Options{}) {}
  // Stops the server and the bus and restores the environment.
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool Started() const { return !m_display.empty(); }
  const std::string& Display() const { return m_display;  }     // ":N"
  const std::string& BusAddress() const { return m_busAddress; }  // empty without a bus

 private:
  pid_t m_xvfb = -1;
  pid_t m_bus = -1;
  std::string m_display;
  std::string m_busAddress;
  std::optional<std::string> m_oldDisplay;
  std::optional<std::string> m_oldBus;
  std::optional<std::string> m_oldNoAtBridge;
};

// A display (and bus) for the whole test program: register with
//   testing::AddGlobalTestEnvironment(new vemlo::test::XvfbEnvironment());
// before the tests run (GTK binds to one display per process).
class XvfbEnvironment : public testing::Environment {
 public:
  explicit XvfbEnvironment(XvfbSession::Options options = {}) : m_options(options) {}
  void SetUp() override;
  void TearDown() override;
  static XvfbSession* Session();

 private:
  XvfbSession::Options m_options;
};

// Runs a program (found on PATH) and waits for it; its exit code, or -1 when it could not
// start or died from a signal. Standard output (and with `withErrors` standard error too)
// goes to `output` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               bool withErrors = false);

// xdotool with these arguments on the current display; true when it exits with 0.
bool Xdotool(const std::vector<std::string>& args);
// The windows that "xdotool search ARGS" finds on the current display. A window that goes
// away while the search walks the window tree ends the search with an X error: the search
// is then made again.
std::vector<unsigned long> SearchWindows(const std::vector<std::string>& args);
// Moves the pointer to a screen position and clicks the left button there.
bool ClickAt(int x, int y);
// Gives an X window the input focus and types a key combination (xdotool syntax, e.g. "alt+F4").
bool PressKeys(unsigned long xWindow, const std::string& keys);

// The whole screen as RGB pixels.
class Screenshot {
 public:
  struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
  };
  // nullopt when the screen cannot be read.
  static std::optional<Screenshot> Take();
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Black outside the screen.
  Pixel At(int x, int y) const;
  // Writes a PNG (through ImageMagick's convert); false on failure.
  bool SavePng(const std::string& path) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_rgb;
};

}  // namespace vemlo::test
