/*
 * Handles --help and --version itself and exits 0. Any other argument exits with code 2. With no
 * arguments it runs the application object.
 */
#include <clocale>
#include <cstdio>
#include <cstring>

#include "client/app/tarn_browser.h"
#include "shared/log.h"
#include "shared/product_version.h"

CTarnBrowser theApp;

namespace {

constexpr char kUsage[] =
    "Usage: VemloClient [--help | --version]\n"
    "Opens the login page named by loginurl in [System] of pelo.ini beside the program.\n"
    "  --help     print this text and exit\n"
    "  --version  print the product version and exit\n"
    "Exit codes: 0 quit or hand-off to the updater, 1 configuration or skin error,\n"
    "2 bad command line, 3 no display.\n";

}  // namespace

// The command line is the user's alone: the engine's web processes are programs of their own.
int main(int argc, char** argv) {
  SetLogProgram("VemloClient");
  // Takes the locale from the environment instead of the default "C" locale.
  std::setlocale(LC_ALL, "");
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return kExitNormal;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("VemloClient %s\n", GetProductVersion().c_str());
    return kExitNormal;
  }
  // Also reached by --help or --version followed by more arguments. Only the first argument is
  // logged.
  if (argc > 1) {
    LogError("bad-command-line", std::string("argument=") + argv[1]);
    std::fputs(kUsage, stderr);
    return kExitBadCommandLine;
  }
  return RunApplication(theApp);
}
