/*
 * Gives the application a unique instance address, runs InitInstance, then returns ExitInstance's
 * code.
 */
#include "platform/os/win_app.h"

int RunApplication(CWinAppEx& app) {
  static int instanceTag;
  app.m_hInstance = &instanceTag;
  app.InitInstance();
  return app.ExitInstance();
}
