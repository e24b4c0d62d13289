#pragma once
// The application object of the desktop framework the client was written for: one global
// object whose InitInstance is the program's whole life. RunApplication is called from main.
class CWinAppEx {
 public:
  CWinAppEx() = default;
  virtual ~CWinAppEx() = default;
  CWinAppEx(const CWinAppEx&) = delete;
  CWinAppEx& operator=(const CWinAppEx&) = delete;

  // Returns whether the framework should go on to its own message pump.
  virtual bool InitInstance() { return true; }
  // The process's exit code.
  virtual int ExitInstance() { return 0; }

  void* m_hInstance = nullptr;  // the program's instance: identifies it to the window kit
};

// Runs the application: InitInstance, then ExitInstance, whose result is the exit code. The
// framework's own pump is never needed: an application that returns true from InitInstance
// ends the same way.
int RunApplication(CWinAppEx& app);
