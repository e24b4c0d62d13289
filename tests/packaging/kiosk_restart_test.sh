#!/usr/bin/env bash
# The kiosk restart rules through an update hand-off, with the real programs installed into a
# private folder, a private display and session bus, and the demo server announcing a new
# version. Two supervisors:
#   unit  the user unit's rules (ExitType=cgroup, Restart=always, RestartSec) kept by
#         unit_supervisor, where no systemd runs
#   loop  the shipped kiosk loop vemlo-kiosk (what the XDG autostart entry runs)
# Under each: the first client hands over, the updater swaps in the new client and starts it,
# the page loads and exactly one client runs (the updater was not killed; nothing started a
# second client beside it, nor keeps starting clients that end); after the client quits, the
# supervisor starts exactly one new client.
# usage: kiosk_restart_test.sh BUILD_DIR UNIT_SUPERVISOR DEMO_SERVER SOURCE_DIR
set -euo pipefail
build=$1
supervisor=$2
demo=$3
src=$4
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d /tmp/vemlo-kiosk-test.XXXXXX)
pids=()
cleanup() {
  set +e
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null
  for app in "$work"/*/app; do
    for pid in $(running_under "$app"); do kill -KILL "$pid"; done
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site/files" "$work/home"
cp "$src"/tools/demo-site/* "$work/site/"
reply=$work/reply.json
server_log=$work/server.log
start_demo_server "$demo" "$work/site" "$reply" "$server_log"
pids+=("$DEMO_PID")
offer_client "$build/VemloClient" 9.8.7.6 "$reply"
start_xvfb
pids+=("$XVFB_PID")
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
pids+=("$(sed -n 2p "$work/bus")")
export DISPLAY=":$DISPLAY_NUMBER" DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_STATE_HOME=$work/home/.state

client_on_bus() {  # the client may take its bus name a moment after the page starts loading
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.vemlo.Client 2>/dev/null | grep -q true
}

starts() {  # how often the supervisor of this case started the client so far
  case $1 in
    unit) grep -c '^unit_supervisor: start' "$2" || true ;;
    loop) grep -c '^vemlo-kiosk: starting' "$2" || true ;;
  esac
}

for kind in unit loop; do
  echo "== [${SECONDS}s] $kind"
  app=$work/$kind/app
  log=$work/$kind/supervisor.log
  cmake --install "$build" --prefix "$app" >/dev/null
  printf '[System]\nloginurl=http://127.0.0.1:%s/index.html\n' "$DEMO_PORT" >"$app/pelo.ini"
  loads=$(page_loads "$server_log")
  case $kind in
    unit) "$supervisor" 1 "$app/VemloClient" >"$log" 2>&1 & ;;
    loop) VEMLO_KIOSK_INTERVAL=1 "$app/vemlo-kiosk" >"$log" 2>&1 & ;;
  esac
  keeper=$!
  pids+=("$keeper")

  # The hand-off: the updater swaps in the new client and starts it; it opens the page.
  wait_until 90 loads_above "$loads" "$server_log" || { cat "$log"; fail "$kind: no client opened the page"; }
  [ "$("$app/VemloClient" --version)" = "VemloClient 9.8.7.6" ] || { cat "$log"; fail "$kind: the client was not replaced"; }
  wait_until 20 clients_running 0 "$app/VemloUpdate" || fail "$kind: the updater did not end"
  wait_until 20 clients_running 1 "$app/VemloClient" || fail "$kind: $(count_running_from "$app/VemloClient") clients"
  client=$(running_from "$app/VemloClient")
  echo "   [${SECONDS}s] updated, one client"
  [ "$kind" = loop ] || [ "$(starts unit "$log")" -eq 1 ] || { cat "$log"; fail "unit: the hand-off restarted the unit"; }
  # Three restart intervals later: still that one client, and no start in between.
  before=$(starts "$kind" "$log")
  sleep 3
  [ "$(running_from "$app/VemloClient")" = "$client" ] || fail "$kind: the client changed: $(running_from "$app/VemloClient")"
  [ "$(starts "$kind" "$log")" -eq "$before" ] || { cat "$log"; fail "$kind: clients keep being started"; }

  # The client ends: the supervisor starts one new client.
  echo "   [${SECONDS}s] quit"
  loads=$(page_loads "$server_log")
  wait_until 20 client_on_bus || fail "$kind: the client is not on the session bus"
  gdbus call --session --dest org.vemlo.Client --object-path /org/vemlo/Client \
    --method org.vemlo.Client.Quit >/dev/null || fail "$kind: Quit over D-Bus failed"
  wait_until 60 loads_above "$loads" "$server_log" || { cat "$log"; fail "$kind: no new client after the client ended"; }
  wait_until 20 clients_running 1 "$app/VemloClient" || fail "$kind: $(count_running_from "$app/VemloClient") clients after the restart"
  [ "$(running_from "$app/VemloClient")" != "$client" ] || fail "$kind: the old client still runs"

  echo "   [${SECONDS}s] restarted, one client"
  kill "$keeper"
  wait "$keeper" 2>/dev/null || true
  for pid in $(running_under "$app"); do kill "$pid"; done
  wait_until 20 clients_running 0 "$app/VemloClient" || fail "$kind: the client did not end"
done
echo "PASS"
