// Runs the client's update check once: exit code 10 when it started the updater, 20 when not.
#include <clocale>

#include "client/app/update_check.h"

int main() {
  std::setlocale(LC_ALL, "");
  return CheckForUpdate() ? 10 : 20;
}
