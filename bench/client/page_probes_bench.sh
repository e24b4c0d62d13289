#!/usr/bin/env bash
# Cost of the page's getter functions inside the client, and the web process's memory over
# many calls (see README.md).
#   bench/client/page_probes_bench.sh [BUILD_DIR] [page_probes_bench options...]
# BUILD_DIR defaults to build/ in the repository; options go to the program unchanged
# (--calls N, --repeats N, --memory-calls N, --no-forced-gc, --trace).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$here/../../build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
install_missing iproute2 xvfb xdotool dbus cmake ninja-build g++
build_targets "$build" page_probes_bench
exec "$build/bench/client/page_probes_bench" "$@"
