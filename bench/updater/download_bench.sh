#!/usr/bin/env bash
# Download speed of VemloUpdate against curl and dd, from nginx on 127.0.0.1, runs interleaved.
#   bench/updater/download_bench.sh [BUILD_DIR] [ROUNDS]
# Large: one 200 MiB file through VemloUpdate (its whole run: window, list, download, fsync,
#   rename) vs "curl -o" vs "curl | dd conv=fsync".
# Small: 200 files of 50 KiB through VemloUpdate vs one curl process per file vs one curl for
#   all of them.
#   Also: the large file with its "sha256" listed (checked while it arrives).
# Fixed cost: a run whose one listed file is already in place (its "sha256" matches): start,
#   window, version check, the check of the file in place, the client's start.
# Goals: VemloUpdate's large-file time at most the slower of curl and dd divided by 0.9; its
# 200-file time under half the time of one curl per file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(updater_build_dir "${1:-build}")
rounds=${2:-7}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vemlo-bench-XXXXXX")
chmod 755 "$WORK"  # nginx workers read it under their own user
trap 'stop_servers; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT

www=$WORK/www
mkdir -p "$www/files/big" "$www/files/small"
head -c 200M /dev/urandom > "$www/files/big/big.bin"
small=()
for i in $(seq -w 1 200); do
  head -c 51200 /dev/urandom > "$www/files/small/f$i.bin"
  small+=("f$i.bin")
done
start_nginx "$www"
start_xvfb
mkdir -p "$www/files/bigsum" "$www/files/fixed"
ln "$www/files/big/big.bin" "$www/files/bigsum/big.bin"
head -c 51200 /dev/urandom > "$www/files/fixed/f.bin"
write_file_list "$www" big big.bin
write_file_list "$www" small "${small[@]}"
LIST_SUMS=1 write_file_list "$www" bigsum big.bin
LIST_SUMS=1 write_file_list "$www" fixed f.bin
base="http://127.0.0.1:$NGINX_PORT/files"

# Each method runs in a fresh folder and is timed from start to end.
run_updater() {  # SET
  local dir=$WORK/run/$1
  rm -rf "$WORK/run"; make_program_folder "$build" "$dir" "$1"
  [ "$1" = fixed ] && cp "$www/files/fixed/f.bin" "$dir/"
  local t0 t1 code=0; t0=$(now)
  "$dir/VemloUpdate" updatenow 2>>"$WORK/updater.log" || code=$?
  t1=$(now)
  [ "$code" -eq 0 ] || { echo "VemloUpdate ended with $code" >&2; exit 1; }
  local check=big.bin
  [ "$1" = small ] && check=f200.bin
  [ "$1" = fixed ] && check=f.bin
  cmp -s "$dir/$check" "$www/files/$1/$check" || { echo "VemloUpdate did not store $check" >&2; exit 1; }
  elapsed "$t0" "$t1"
}
run_curl_big() {
  rm -rf "$WORK/run"; mkdir -p "$WORK/run"
  local t0 t1; t0=$(now)
  curl -s -o "$WORK/run/big.bin" "$base/big/big.bin"
  t1=$(now); elapsed "$t0" "$t1"
}
run_dd_big() {
  rm -rf "$WORK/run"; mkdir -p "$WORK/run"
  local t0 t1; t0=$(now)
  curl -s "$base/big/big.bin" | dd of="$WORK/run/big.bin" bs=1M conv=fsync status=none
  t1=$(now); elapsed "$t0" "$t1"
}
run_curl_each() {
  rm -rf "$WORK/run"; mkdir -p "$WORK/run"
  local t0 t1 f; t0=$(now)
  for f in "${small[@]}"; do curl -s -o "$WORK/run/$f" "$base/small/$f"; done
  t1=$(now); elapsed "$t0" "$t1"
}
run_curl_all() {
  rm -rf "$WORK/run"; mkdir -p "$WORK/run"
  local args=() f
  for f in "${small[@]}"; do args+=(-o "$WORK/run/$f" "$base/small/$f"); done
  local t0 t1; t0=$(now)
  curl -s "${args[@]}"
  t1=$(now); elapsed "$t0" "$t1"
}

declare -A times
methods_big=(updater_big curl_big dd_big updater_bigsum)
methods_small=(updater_small curl_each curl_all updater_fixed)
run_method() {
  case $1 in
    updater_big) run_updater big ;;
    updater_bigsum) run_updater bigsum ;;
    updater_fixed) run_updater fixed ;;
    updater_small) run_updater small ;;
    curl_big) run_curl_big ;;
    dd_big) run_dd_big ;;
    curl_each) run_curl_each ;;
    curl_all) run_curl_all ;;
  esac
}
# One warm-up of everything, then the rounds, each in a rotated order.
for m in "${methods_big[@]}" "${methods_small[@]}"; do run_method "$m" > /dev/null; done
for r in $(seq "$rounds"); do
  for group in big small; do
    declare -n list="methods_$group"
    n=${#list[@]}
    for k in $(seq 0 $((n - 1))); do
      m=${list[$(( (k + r) % n ))]}
      times[$m]="${times[$m]:-} $(run_method "$m")"
    done
    unset -n list
  done
done

med() { median ${times[$1]}; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "rounds: $rounds (medians in seconds)"
echo "large file, 200 MiB:"
echo "  VemloUpdate      $(med updater_big)"
echo "  curl -o          $(med curl_big)"
echo "  curl | dd fsync  $(med dd_big)"
slower=$(printf '%s\n' "$(med curl_big)" "$(med dd_big)" | sort -g | tail -1)
echo "  speed of VemloUpdate / speed of the slower tool: $(ratio "$slower" "$(med updater_big)") (goal >= 0.90)"
echo "  VemloUpdate, sha256 listed  $(med updater_bigsum)"
echo "200 files of 50 KiB:"
echo "  VemloUpdate      $(med updater_small)"
echo "  curl per file    $(med curl_each)"
echo "  one curl         $(med curl_all)"
echo "  VemloUpdate time / curl-per-file time: $(ratio "$(med updater_small)" "$(med curl_each)") (goal < 0.50)"
echo "fixed cost (one listed file, already in place):"
echo "  VemloUpdate      $(med updater_fixed)"
