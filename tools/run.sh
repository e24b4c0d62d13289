#!/usr/bin/env bash
# The main job: installs what is needed, builds, installs the programs into dist/, starts the
# bundled demo server on 127.0.0.1 and runs the client against it.
# Without a display (no $DISPLAY) the client runs on a private Xvfb and a screenshot of it
# is written to dist/screenshot.png after a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
rm -rf dist
cmake --install build --prefix dist

port=${VEMLO_DEMO_PORT:-8765}
cat > dist/pelo.ini <<INI
[System]
loginurl=http://127.0.0.1:${port}/index.html
INI

build/tools/demo-server/vemlo-demo-server --port "$port" --root "$root/tools/demo-site" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
sleep 0.5

if [ -n "${DISPLAY:-}" ]; then
  dist/VemloClient
else
  echo "run: no display; running the client on a private Xvfb"
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$displayfile" &
  xvfb=$!
  trap 'kill $server $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  dbus-run-session -- dist/VemloClient &
  client=$!
  sleep "${VEMLO_SCREENSHOT_DELAY:-6}"
  import -window root dist/screenshot.png && echo "run: screenshot in dist/screenshot.png"
  pkill -TERM -P "$client" 2>/dev/null || true  # the client under the session bus
  kill "$client" 2>/dev/null || true
fi
