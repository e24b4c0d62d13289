#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs the whole test suite.
# Tests that need a display or a session bus start their own (Xvfb, dbus-daemon).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
