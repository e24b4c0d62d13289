#!/usr/bin/env bash
# Start-up time and memory of the client beside surf, MiniBrowser and chromium (see README.md).
#   bench/client/startup_bench.sh [BUILD_DIR] [startup_bench options...]
# BUILD_DIR defaults to build/ in the repository; options go to the program unchanged
# (--rounds N, --programs ..., --variant ..., --detail; see startup_bench.cpp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$here/../../build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
install_missing surf chromium libwebkit2gtk-4.1-0 xvfb dbus cmake ninja-build g++
build_targets "$build" startup_bench
exec "$build/bench/client/startup_bench" "$@"
