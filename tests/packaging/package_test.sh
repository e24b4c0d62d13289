#!/usr/bin/env bash
# The Debian package from build to removal, on this machine (root only: it installs and
# removes the package, and adds two users):
#  1. CPack builds vemlo_<version>_amd64.deb from this build tree with the configuration
#     tools/package.sh uses; its file list, icons, fields and dependencies are as shipped, and
#     lintian finds no error.
#  2. apt-get installs it: the program folder belongs to root:vemlo with group write, the
#     launcher leads to the client, the user unit passes systemd-analyze verify.
#  3. The deployer names the demo server in /etc/vemlo/pelo.ini; a new user in the group vemlo
#     starts `vemlo` on a private display: the page loads.
#  4. The server announces a new version: the client hands over, the packaged updater swaps in
#     the new client as that user and starts it; the page loads again and one client runs.
#  5. A user outside the group: the update fails at once, visibly (an error line, exit 4) and
#     the old client comes back; nothing in the folder changes.
#  6. apt-get remove leaves only the deployer's /etc/vemlo/pelo.ini; purge leaves nothing.
# usage: package_test.sh BUILD_DIR SOURCE_DIR DEMO_SERVER
set -euo pipefail
build=$1
src=$2
demo=$3
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installs a package, needs root"; exit 77; }
if dpkg-query -W -f='${Status}\n' vemlo 2>/dev/null | grep -qE ' (installed|config-files)$' ||
   [ -e /opt/vemlo ]; then
  echo "SKIP: vemlo is installed on this machine; the test leaves it alone"
  exit 77
fi

work=$(mktemp -d /tmp/vemlo-package-test.XXXXXX)
chmod 755 "$work"
member=vemlom$$
outsider=vemloo$$
pids=()
declare -A BUS

cleanup() {
  set +e
  for user in "$member" "$outsider"; do
    id "$user" >/dev/null 2>&1 && pkill -KILL -u "$user"
  done
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null
  if dpkg-query -W -f='${Status}\n' vemlo 2>/dev/null | grep -qE ' (installed|config-files)$'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vemlo >/dev/null 2>&1
  fi
  for user in "$member" "$outsider"; do
    id "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Everything a package puts on the machine, as paths (caches that triggers rewrite left out).
snapshot() {
  { find /opt/vemlo /etc/vemlo /usr/bin/vemlo /usr/lib/systemd/user /usr/share/applications \
       /usr/share/vemlo /usr/share/doc/vemlo /usr/share/man/man1 /usr/share/icons/hicolor \
       /usr/share/lintian/overrides 2>/dev/null || true; } |
    grep -v -e 'icon-theme\.cache$' -e 'mimeinfo\.cache$' | sort
  grep ' /opt/vemlo' /var/lib/dpkg/statoverride | sed 's/^/statoverride: /' || true
}

# start_session_bus USER: a session bus of USER's own, its address in BUS[USER].
start_session_bus() {
  runuser -u "$1" -- dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus.$1"
  BUS[$1]=$(sed -n 1p "$work/bus.$1")
  pids+=("$(sed -n 2p "$work/bus.$1")")
}

# as_user USER COMMAND...: COMMAND as USER, in USER's session (the display, USER's bus).
as_user() {
  local user=$1
  shift
  runuser -u "$user" -- env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY=":$DISPLAY_NUMBER" \
    DBUS_SESSION_BUS_ADDRESS="${BUS[$user]}" "$@"
}

# quit_client USER: once USER's client holds its bus name (it may take it a moment after the
# page starts loading), asks it to quit and waits for it to end.
client_on_bus() {
  as_user "$1" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.vemlo.Client 2>/dev/null | grep -q true
}
quit_client() {
  wait_until 20 client_on_bus "$1" || fail "the client is not on the session bus"
  as_user "$1" gdbus call --session --dest org.vemlo.Client --object-path /org/vemlo/Client \
    --method org.vemlo.Client.Quit >/dev/null || fail "Quit over D-Bus failed"
  wait_until 20 clients_running 0 /opt/vemlo/VemloClient || fail "the client did not quit"
}

# png_size FILE: "WIDTHxHEIGHT" from the PNG header.
png_size() {
  local n
  read -r -a n < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]))x$(((n[4] << 24) | (n[5] << 16) | (n[6] << 8) | n[7]))"
}

echo "== [${SECONDS}s] 1. build and check the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
version=$("$build/VemloClient" --version | sed -n 's/^VemloClient //p')
deb=$work/pkg/vemlo_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb (built: $(ls "$work/pkg"))"
[ -f "$work/pkg/vemlo-dbgsym_${version}_amd64.ddeb" ] || fail "no debug symbols package"
for field in "Package vemlo" "Version $version" "Architecture amd64" "Section web"; do
  [ "$(dpkg-deb -f "$deb" "${field%% *}")" = "${field#* }" ] || fail "control field: want $field"
done

dpkg-deb -c "$deb" >"$work/listing"
awk '$6 !~ /\/$/ { print $6, $7, $8 }' "$work/listing" | sed 's/ *$//' | sort >"$work/files.actual"
{
  echo ./etc/vemlo/pelo.ini
  for file in VemloClient VemloUpdate libvemlo-bridge.so vemlo-kiosk; do echo "./opt/vemlo/$file"; done
  echo "./opt/vemlo/pelo.ini -> /etc/vemlo/pelo.ini"
  for file in "$src"/skin/*.xml "$src"/skin/*.png; do echo "./opt/vemlo/skin/${file##*/}"; done
  echo "./usr/bin/vemlo -> /opt/vemlo/VemloClient"
  echo ./usr/lib/systemd/user/vemlo.service
  echo ./usr/share/applications/vemlo.desktop
  echo ./usr/share/doc/vemlo/changelog.gz
  echo ./usr/share/doc/vemlo/copyright
  for size in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/vemlo.png"; done
  echo ./usr/share/icons/hicolor/scalable/apps/vemlo.svg
  echo ./usr/share/lintian/overrides/vemlo
  echo ./usr/share/man/man1/vemlo.1.gz
  echo ./usr/share/vemlo/vemlo-kiosk.desktop
} | sort >"$work/files.expected"
diff -u "$work/files.expected" "$work/files.actual" || fail "the package's file list"
grep -q ' \./opt/vemlo/dump/$' "$work/listing" || fail "no dump/ folder"

dpkg-deb -x "$deb" "$work/root"
for png in "$work"/root/usr/share/icons/hicolor/*x*/apps/vemlo.png; do
  want=$(basename "$(dirname "$(dirname "$png")")")
  [ "$(png_size "$png")" = "$want" ] || fail "$png is $(png_size "$png"), not $want"
done

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libjsoncpp25 libpugixml1v5 libssl3 fonts-noto-cjk adduser; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -I "$deb" conffiles)" = /etc/vemlo/pelo.ini ] || fail "conffiles"

# No error and no warning (packaging/README.md explains each override and note); the /opt
# override in effect.
lintian --show-overrides "$deb" >"$work/lintian.log" 2>&1 || true
grep -q '^[EW]: ' "$work/lintian.log" && { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
grep -q '^O: vemlo: dir-or-file-in-opt' "$work/lintian.log" || { cat "$work/lintian.log"; fail "the /opt override is not in effect"; }

echo "== [${SECONDS}s] 2. install"
snapshot >"$work/before"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
for entry in "/opt/vemlo root:vemlo 2775" "/opt/vemlo/skin root:vemlo 2775" "/opt/vemlo/dump root:vemlo 3770"; do
  dir=${entry%% *}
  [ "$(stat -c '%U:%G %a' "$dir")" = "${entry#* }" ] || fail "$dir is $(stat -c '%U:%G %a' "$dir"), want ${entry#* }"
done
[ "$(readlink -f /usr/bin/vemlo)" = /opt/vemlo/VemloClient ] || fail "launcher link"
verify=$(systemd-analyze verify --man=no /usr/lib/systemd/user/vemlo.service 2>&1) && [ -z "$verify" ] ||
  fail "systemd-analyze verify: $verify"

echo "== [${SECONDS}s] 3. a kiosk user in the group vemlo opens the page"
mkdir -p "$work/site/files"
cp "$src"/tools/demo-site/* "$work/site/"
reply=$work/reply.json
write_reply "$reply" "$version"
start_demo_server "$demo" "$work/site" "$reply" "$work/server.log"
pids+=("$DEMO_PID")
sed -i "s|^;loginurl=.*|loginurl=http://127.0.0.1:$DEMO_PORT/index.html|" /etc/vemlo/pelo.ini
grep -q "^loginurl=http://127.0.0.1:$DEMO_PORT/index.html" /etc/vemlo/pelo.ini || fail "pelo.ini sample has no loginurl line"
start_xvfb
pids+=("$XVFB_PID")
useradd --create-home --groups vemlo "$member"
useradd --create-home "$outsider"
start_session_bus "$member"
start_session_bus "$outsider"

as_user "$member" vemlo >"$work/member-1.log" 2>&1 &
wait_until 60 loads_above 0 "$work/server.log" || { cat "$work/member-1.log" "$work/server.log"; fail "the page did not load"; }
[ "$(count_running_from /opt/vemlo/VemloClient)" -eq 1 ] || fail "not one client"
quit_client "$member"

echo "== [${SECONDS}s] 4. one update through the packaged updater"
offer_client /opt/vemlo/VemloClient 9.8.7.6 "$reply"
loads=$(page_loads "$work/server.log")
as_user "$member" vemlo >"$work/member-2.log" 2>&1 &
wait_until 90 loads_above "$loads" "$work/server.log" ||
  { cat "$work/member-2.log" "$work/server.log"; fail "no client opened the page after the update"; }
grep -q '^GET /files/VemloClient 200$' "$work/server.log" || fail "the updater did not download the client"
cmp -s /opt/vemlo/VemloClient "$work/site/files/VemloClient" || fail "the client was not replaced"
[ "$(/opt/vemlo/VemloClient --version)" = "VemloClient 9.8.7.6" ] || fail "new client version"
[ "$(stat -c '%U:%G' /opt/vemlo/VemloClient)" = "$member:vemlo" ] || fail "owner of the new client: $(stat -c '%U:%G' /opt/vemlo/VemloClient)"
wait_until 20 clients_running 0 /opt/vemlo/VemloUpdate || fail "the updater did not end"
[ "$(count_running_from /opt/vemlo/VemloClient)" -eq 1 ] || fail "not one client after the update"
quit_client "$member"

echo "== [${SECONDS}s] 5. a user outside the group: the update fails visibly, the old client comes back"
offer_client /opt/vemlo/VemloClient 9.9.9.9 "$reply"
loads=$(page_loads "$work/server.log")
as_user "$outsider" vemlo >"$work/outsider.log" 2>&1 &
wait_until 90 loads_above "$loads" "$work/server.log" ||
  { cat "$work/outsider.log"; fail "the old client did not come back after the failed update"; }
grep -q '^VemloUpdate\[[0-9]*\] .* error update-failed: reason=folder-not-writable' "$work/outsider.log" ||
  { cat "$work/outsider.log"; fail "no error line from the updater"; }
[ "$(/opt/vemlo/VemloClient --version)" = "VemloClient 9.8.7.6" ] || fail "the folder changed"
[ "$(count_running_from /opt/vemlo/VemloClient)" -eq 1 ] || fail "not one client after the failed update"
quit_client "$outsider"

echo "== [${SECONDS}s] 6. remove, then purge"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q vemlo >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "remove"; }
snapshot >"$work/after-remove"
diff "$work/before" "$work/after-remove" | grep '^[<>]' >"$work/left" || true
printf '> /etc/vemlo\n> /etc/vemlo/pelo.ini\n' | diff -u - "$work/left" || fail "remove left more than the configuration"
grep -q "^loginurl=http://127.0.0.1:$DEMO_PORT/index.html" /etc/vemlo/pelo.ini || fail "the deployer's pelo.ini changed"
getent group vemlo >/dev/null || fail "remove took the group (the deployer's members)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vemlo >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "purge"; }
snapshot >"$work/after-purge"
diff -u "$work/before" "$work/after-purge" || fail "purge left files behind"
getent group vemlo >/dev/null && fail "purge left the group vemlo"
echo "PASS"
