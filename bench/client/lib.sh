# Shared by the client benchmark scripts: packages and the build.
# Installs the Debian packages named in "$@" that are missing (apt-get, as root or via sudo).
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# Configures BUILD_DIR when needed and builds the targets named after it (two jobs at most).
build_targets() {
  local root build=$1; shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >&2
  cmake --build "$build" --target "$@" -j2 >&2
}
