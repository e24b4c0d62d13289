# Shell helpers for the deployment tests (sourced). The tests start everything they use here
# (an X server, session buses, the demo server) and stop it by process id in their cleanup.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_until SECONDS COMMAND...: true as soon as COMMAND succeeds, false after SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Process ids whose executable is exactly PATH (a replaced program shows as "PATH (deleted)").
running_from() {
  { find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1" 2>/dev/null || true; } | cut -d/ -f3
}

count_running_from() { running_from "$1" | wc -l; }

# Process ids running a program from inside FOLDER (replaced programs included).
running_under() {
  { find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1/*" 2>/dev/null || true; } | cut -d/ -f3
}

# Predicates for wait_until, read anew on every try.
clients_running() { [ "$(count_running_from "$2")" -eq "$1" ]; }   # COUNT PATH
loads_above() { [ "$(page_loads "$2")" -gt "$1" ]; }              # COUNT SERVER_LOG

# start_xvfb: a private display; sets DISPLAY_NUMBER and XVFB_PID.
start_xvfb() {
  local file
  file=$(mktemp)
  # -noreset: the server would reset when its last client goes (a client handing over to the
  # updater), and refuse the next one meanwhile.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
  XVFB_PID=$!
  wait_until 10 test -s "$file" || fail "Xvfb did not start"
  DISPLAY_NUMBER=$(head -n1 "$file")
  rm -f "$file"
}

# start_demo_server SERVER ROOT REPLY LOG: the demo server on a free port serving ROOT, with
# REPLY as its version-check reply; sets DEMO_PORT and DEMO_PID.
start_demo_server() {
  "$1" --port 0 --root "$2" --reply "$3" >"$4" 2>&1 &
  DEMO_PID=$!
  wait_until 10 grep -q 'serving .* on http://127.0.0.1:' "$4" || fail "the demo server did not start"
  DEMO_PORT=$(sed -n 's|.*on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$4" | head -n1)
}

# page_loads LOG: how many times the login page was fetched from the demo server.
page_loads() { grep -c '^GET /index.html 200$' "$1" || true; }

# write_reply FILE VERSION [NAME URL]: a version-check reply announcing VERSION, with one file.
write_reply() {
  if [ $# -ge 4 ]; then
    printf '{"version":"%s","upFiles":[{"name":"%s","url":"%s"}]}\n' "$2" "$3" "$4" >"$1"
  else
    printf '{"version":"%s","upFiles":[]}\n' "$2" >"$1"
  fi
}

# stamp_version PROGRAM VERSION OUT: a copy of PROGRAM whose version note names VERSION
# (a.b.c.d) as file and product version: the "new release" a test server offers.
stamp_version() {
  local note n
  note=$(mktemp)
  IFS=. read -r -a n <<<"$2"
  # namesz 6, descsz 16, type 1, "Vemlo" padded to 8 bytes, then the file and product versions
  # as eight little-endian 16-bit numbers.
  {
    printf '\006\000\000\000\020\000\000\000\001\000\000\000Vemlo\000\000\000'
    for _ in 1 2; do
      for i in 0 1 2 3; do
        printf "\\$(printf '%03o' $((${n[i]:-0} & 255)))\\$(printf '%03o' $((${n[i]:-0} >> 8)))"
      done
    done
  } >"$note"
  objcopy --update-section ".note.vemlo.version=$note" "$1" "$3"
  rm -f "$note"
}

# offer_client PROGRAM VERSION REPLY: the demo site ($work/site, served on $DEMO_PORT) offers a
# copy of PROGRAM stamped as VERSION, and the version-check reply REPLY announces it.
offer_client() {
  stamp_version "$1" "$2" "$work/site/files/VemloClient"
  write_reply "$3" "$2" VemloClient "http://127.0.0.1:$DEMO_PORT/files/VemloClient"
}
