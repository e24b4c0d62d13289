/*
 * Maps argv to one UpdaterCommand. The start token as the first argument means Update, whatever
 * follows it. --help and --version count only when they are the sole argument. Anything else is
 * Bad.
 */
#include "updater/command_line.h"

#include <cstring>

#include "shared/start_token.h"
#include "shared/text_encoding.h"

UpdaterCommand ReadCommandLine(int argc, const char* const* argv) {
  if (argc < 2) return UpdaterCommand::Bad;
  const char* first = argv[1];
  if (WideToUtf8(kUpdateStartToken) == first) return UpdaterCommand::Update;
  if (argc == 2 && std::strcmp(first, "--help") == 0) return UpdaterCommand::Help;
  if (argc == 2 && std::strcmp(first, "--version") == 0) return UpdaterCommand::Version;
  return UpdaterCommand::Bad;
}
