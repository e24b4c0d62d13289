#!/usr/bin/env bash
# Reliability of the updater's file swap.
#   bench/updater/kill_test.sh [BUILD_DIR] [KILLS]
# 1. Kills VemloUpdate with SIGKILL at random moments of a ten-file update (KILLS times, at
#    least 50): after every kill each of the ten files must be exactly its old or its new
#    version, never missing, empty or partial.
# 2. Fills the disk: the program folder on a small tmpfs (needs root for the mount) and a new
#    file larger than the free space: the old file must survive whole and no temporary file
#    may stay behind.
# Exit code 0 when every check holds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(updater_build_dir "${1:-build}")
kills=${2:-60}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vemlo-kill-XXXXXX")
chmod 755 "$WORK"  # nginx workers read it under their own user
mounted=""
trap 'stop_servers; [ -n "$mounted" ] && umount "$mounted"; rm -rf "$WORK"' EXIT

www=$WORK/www
names=()
mkdir -p "$www/files/ten" "$WORK/old"
for i in $(seq 0 9); do
  name="file$i.bin"
  names+=("$name")
  head -c $(( (400 + 80 * i) * 1024 )) /dev/urandom > "$WORK/old/$name"
  head -c $(( (600 + 100 * i) * 1024 )) /dev/urandom > "$www/files/ten/$name"
done
mkdir -p "$www/files/full"
head -c $(( 4 * 1024 * 1024 )) /dev/urandom > "$www/files/full/data.bin"
# Slow enough that most kills land inside the downloads rather than in the start. nginx sends
# the first second's worth of a reply at once, so every file is larger than that.
start_nginx "$www" 512k
start_xvfb
write_file_list "$www" ten "${names[@]}"
write_file_list "$www" full data.bin

declare -A old_sum new_sum
for name in "${names[@]}"; do
  old_sum[$name]=$(sha256sum < "$WORK/old/$name" | cut -d' ' -f1)
  new_sum[$name]=$(sha256sum < "$www/files/ten/$name" | cut -d' ' -f1)
done

prog=$WORK/program
make_program_folder "$build" "$prog" ten
reset_files() { for name in "${names[@]}"; do cp "$WORK/old/$name" "$prog/$name"; done; rm -f "$prog"/*_tmp "$prog"/*_tmp.resume; sync; }

# One whole run gives the span over which the kills are spread.
reset_files
t0=$(now); "$prog/VemloUpdate" updatenow 2>/dev/null; t1=$(now)
span=$(elapsed "$t0" "$t1")
for name in "${names[@]}"; do
  [ "$(sha256sum < "$prog/$name" | cut -d' ' -f1)" = "${new_sum[$name]}" ] || { echo "a whole run did not install $name" >&2; exit 1; }
done
echo "kill test: a whole ten-file update takes ${span}s; $kills kills spread over 0..${span}s"

bad=0 finished=0 leftovers=0
declare -A histogram
for k in $(seq "$kills"); do
  reset_files
  "$prog/VemloUpdate" updatenow 2>/dev/null &
  pid=$!
  sleep "$(awk -v s="$span" -v r="$RANDOM" 'BEGIN { printf "%.3f", s * r / 32767 }')"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  [ "$status" -eq 137 ] || finished=$((finished + 1))
  new=0
  for name in "${names[@]}"; do
    if [ ! -f "$prog/$name" ]; then
      echo "kill $k: $name is missing" >&2; bad=$((bad + 1)); continue
    fi
    sum=$(sha256sum < "$prog/$name" | cut -d' ' -f1)
    if [ "$sum" = "${new_sum[$name]}" ]; then new=$((new + 1))
    elif [ "$sum" != "${old_sum[$name]}" ]; then
      echo "kill $k: $name is neither old nor new ($(stat -c %s "$prog/$name") bytes)" >&2; bad=$((bad + 1))
    fi
  done
  compgen -G "$prog/*_tmp" > /dev/null && leftovers=$((leftovers + 1))
  histogram[$new]=$(( ${histogram[$new]:-0} + 1 ))
done
echo "kill test: $kills kills ($finished runs had ended before their kill), $bad damaged files"
printf 'kill test: new files after a kill:'
for n in $(seq 0 10); do printf ' %d:%d' "$n" "${histogram[$n]:-0}"; done
echo
echo "kill test: $leftovers kills left a temporary file behind (resumed or rewritten by the next run)"

# Disk full.
full=$WORK/tmpfs
mkdir -p "$full"
if ! mount -t tmpfs -o size=16m tmpfs "$full" 2>/dev/null; then
  echo "disk-full test: skipped (cannot mount a tmpfs; run as root)"
  [ "$bad" -eq 0 ]; exit
fi
mounted=$full
fprog=$full/program
mkdir -p "$fprog"
strip -o "$fprog/VemloUpdate" "$build/VemloUpdate"
cp -r "$build/skin" "$fprog/"
cp /bin/true "$fprog/VemloClient"
printf '[System]\nloginurl=http://127.0.0.1:%s/full/login.html\n' "$NGINX_PORT" > "$fprog/pelo.ini"
head -c $(( 1024 * 1024 )) /dev/urandom > "$fprog/data.bin"
old=$(sha256sum < "$fprog/data.bin" | cut -d' ' -f1)
used_kib=$(du -sk "$full" | cut -f1)
# Room for the old file and 1 MiB more: the 4 MiB download cannot fit.
mount -o remount,size=$(( used_kib + 1024 ))k "$full"
echo "disk-full test: tmpfs of $(df -k --output=size "$full" | tail -1 | tr -d ' ') KiB, $(df -k --output=avail "$full" | tail -1 | tr -d ' ') KiB free, new file 4096 KiB"
set +e
"$fprog/VemloUpdate" updatenow 2>/dev/null
code=$?
set -e
full_ok=1
[ "$code" -eq 4 ] || { echo "disk-full test: the updater ended with $code, not 4" >&2; full_ok=0; }
[ "$(sha256sum < "$fprog/data.bin" | cut -d' ' -f1)" = "$old" ] || { echo "disk-full test: the old file was damaged" >&2; full_ok=0; }
[ ! -e "$fprog/data.bin_tmp" ] || { echo "disk-full test: the temporary file stayed" >&2; full_ok=0; }
[ "$full_ok" -eq 1 ] && echo "disk-full test: old file intact, no temporary file left, updater ended with 4"
[ "$bad" -eq 0 ] && [ "$full_ok" -eq 1 ]
