#!/usr/bin/env bash
# Installs every system package the project needs to build, run and test on Debian 12.
# Idempotent: packages already present are left alone. Runs as root or through sudo.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config binutils git
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev libcurl4-openssl-dev libjsoncpp-dev
  libpugixml-dev libssl-dev libgtest-dev libgmock-dev libcpp-httplib-dev
  # which pages get the native functions: the public suffix list and its reader
  libpsl-dev publicsuffix
  # running and testing windows
  xvfb xauth xdotool xclip libx11-dev dbus dbus-x11 x11-utils imagemagick fonts-noto-cjk
  # the shell "open" hands documents to xdg-open
  xdg-utils
  # benchmarks of the updater: a local web server
  nginx
  # networks, crash dumps, fuzzing
  iproute2 lldb clang libclang-rt-14-dev
  # the Debian package: icons from SVG, package checks, the user unit's check, its maintainer scripts
  librsvg2-bin dpkg-dev lintian systemd adduser
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "install-deps: all packages present"; exit 0; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
