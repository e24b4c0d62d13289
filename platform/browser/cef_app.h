#pragma once
// Start and end of the browser runtime, its application object and command lines.
//
// Processes: the client program is the browser process; renderers are the engine's web
// processes. The client calls CefInitialize once on the GTK main thread; every browser event
// then arrives on that thread. In each web process the program's renderer module (built with
// the library vemlo_browser_renderer) gets its application object from CreateRendererApp.
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/cef_ref.h"
#include "platform/browser/cef_render_process_handler.h"
#include "platform/browser/cef_string.h"

// A process's command line: the program, then switches ("--name" or "--name=value", in the
// order first added) and plain arguments. Switch names are kept without their leading dashes:
// AppendSwitch("--a"), AppendSwitch("-a") and AppendSwitch("a") all add the switch "a".
// Names compare case-sensitively. Used on one thread at a time.
class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefCommandLine> CreateCommandLine();

  // Replaces the contents with argv: argv[0] is the program; "--name[=value]" and
  // "-name[=value]" are switches; "--" ends the switches; the rest are arguments.
  void InitFromArgv(int argc, const char* const* argv);
  void SetProgram(const CefString& program);
  CefString GetProgram() const;

  void AppendSwitch(const CefString& name);
  // Adding a switch again replaces its value and keeps its place.
  void AppendSwitchWithValue(const CefString& name, const CefString& value);
  void AppendArgument(const CefString& argument);
  bool HasSwitch(const CefString& name) const;
  // Empty when the switch is absent or has no value.
  CefString GetSwitchValue(const CefString& name) const;
  // Program, switches as "--name" / "--name=value", then (after "--" when any argument starts
  // with "-") the arguments.
  void GetArgv(std::vector<CefString>& argv) const;

 private:
  CefCommandLine() = default;
  static CefString SwitchKey(const CefString& name);

  CefString program_;
  std::vector<std::pair<CefString, CefString>> switches_;  // name, value
  std::vector<CefString> arguments_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};

// The program's start arguments: the instance handle of the system the program was written
// for (any value; the process's own command line is then read from /proc/self/cmdline), or
// argc/argv.
struct CefMainArgs {
  CefMainArgs() = default;
  explicit CefMainArgs(void* instance) : instance(instance) {}
  CefMainArgs(int argc, char** argv) : argc(argc), argv(argv) {}
  void* instance = nullptr;
  int argc = 0;
  char** argv = nullptr;
};

// Runtime settings. Fields the engine has no use for are accepted and ignored:
// multi_threaded_message_loop (events always arrive on the GTK main thread),
// browser_subprocess_path (the engine starts its own web processes), single_process (the
// engine has no such mode), no_sandbox (the engine's web-process sandbox stays off).
struct CefSettings {
  size_t size = sizeof(CefSettings);
  int no_sandbox = 0;
  int multi_threaded_message_loop = 0;
  // Folder of all website data and cache: base data in "<cache_path>/data", cache in
  // "<cache_path>/cache", cookies in "<cache_path>/data/cookies.sqlite". Empty: nothing is
  // stored (an ephemeral session). Assign with FromString (UTF-8 text).
  CefString cache_path;
  CefString browser_subprocess_path;
  int single_process = 0;
};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // At the end of CefInitialize, once the engine's context exists.
  virtual void OnContextInitialized() {}
  // Before each web process starts, with a fresh command line for it (the client program +
  // "--type=renderer"); the result reaches that process (see CreateRendererApp).
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> /*commandLine*/) {}
};

class CefApp : public virtual CefBaseRefCounted {
 public:
  // processType: empty in the client process (inside CefInitialize, with the process's own
  // command line), "renderer" in a web process (at module start). In the client process the
  // switches are kept: "disable-web-security" lifts the cross-origin rule for requests to http
  // and https addresses in every view (local files stay out of reach of pages that are not
  // local; see local_scheme_guard.h); others have no meaning to the engine (no plug-ins exist)
  // and are kept only.
  virtual void OnBeforeCommandLineProcessing(const CefString& /*processType*/,
                                             CefRefPtr<CefCommandLine> /*commandLine*/) {}
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// Starts the runtime in the client process: reads the command line, runs the app's
// command-line and child-process callbacks, creates the engine's context with the settings
// and points it at the renderer module "libvemlo-bridge.so" in the program's folder (folder
// of /proc/self/exe). GTK must be able to open its display. False when already initialised,
// when GTK cannot start, or when the cache folder cannot be created. Main thread only; the
// same thread must run the GTK main loop.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* windowsSandboxInfo);
// Closes every browser (DoClose, then the view and its child window are destroyed, then
// OnBeforeClose), ends the engine's web processes and drops the app. Main thread only; does
// nothing when not initialised.
void CefShutdown();
// The main loop belongs to the window kit and ends only through its own quit paths, so there
// is no runtime loop to quit: this does nothing.
void CefQuitMessageLoop();
// GTK follows the display's scale factor by itself: this does nothing.
void CefEnableHighDPISupport();

// Defined by the program's renderer module, not by this layer: the application object of a
// web process, given that process's command line (the client's child command line). Called
// once per web process, at module start; its render-process handler then gets the
// renderer callbacks.
CefRefPtr<CefApp> CreateRendererApp(CefRefPtr<CefCommandLine> commandLine);
