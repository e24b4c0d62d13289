#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/fuzz_*.cpp) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build folder, then runs each for the given number of
# seconds (default 60), one after another.
#   tests/fuzz/run.sh [seconds]        FUZZ_BUILD_DIR overrides the build folder (build-fuzz).
# Each fuzzer keeps its corpus in <build>/corpus/<name>/ (seeded from tests/fuzz/seeds/<name>/)
# and writes what it finds (crash-*, leak-*, timeout-*, oom-*) to <build>/findings/<name>/.
# Exit status 1 when any fuzzer found something.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
# The libraries get coverage instrumentation and the sanitizers; the fuzzers link libFuzzer.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVEMLO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
cmake --build "$build" --target vemlo_fuzzers -j 2

status=0
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  dirs=("$corpus")
  [ -d "$root/tests/fuzz/seeds/$name" ] && dirs+=("$root/tests/fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  if ! "$build/tests/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${dirs[@]}"; then
    echo "== $name: FOUND A PROBLEM, see $findings"
    status=1
  fi
done
exit $status
