#pragma once
// The updater's command line and exit codes.
//   VemloUpdate updatenow [...]   run the update (the client starts it so; later arguments
//                                 are not looked at)
//   VemloUpdate --help            usage on standard output, exit 0
//   VemloUpdate --version         "VemloUpdate <product version>" on standard output, exit 0
// Anything else (no argument included) prints the usage line on standard error and ends with
// kExitBadCommandLine, before anything is read, asked or shown.

enum class UpdaterCommand { Update, Help, Version, Bad };

constexpr int kExitUpdated = 0;         // every file in place and the client started
constexpr int kExitBadCommandLine = 2;
constexpr int kExitNoDisplay = 3;
constexpr int kExitUpdateFailed = 4;    // failed or cancelled; the old client was started

constexpr char kUpdaterUsage[] =
    "usage: VemloUpdate updatenow | --help | --version\n"
    "  updatenow   fetch the files the server lists, put them in place, start VemloClient\n"
    "              (the client starts the updater so when an update is due)\n"
    "exit codes: 0 updated, 2 bad command line, 3 no display, 4 update failed or cancelled\n";

UpdaterCommand ReadCommandLine(int argc, const char* const* argv);
