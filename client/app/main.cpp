#include <clocale>

#include "client/app/tarn_browser.h"

CTarnBrowser theApp;

int main() {
  std::setlocale(LC_ALL, "");
  return RunApplication(theApp);
}
