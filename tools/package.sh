#!/usr/bin/env bash
# Builds the Debian package from this checkout: installs what is needed, configures a build
# folder of its own (build-pkg, or $PACKAGE_BUILD_DIR) without tests and benchmarks, with
# Debian's compiler and linker hardening flags, builds the shipped programs, runs CPack and
# checks the result with lintian. Leaves in the build folder:
#   vemlo_<version>_amd64.deb          the package (version: the product version of CMakeLists.txt)
#   vemlo-dbgsym_<version>_amd64.ddeb  the programs' debug symbols, for reading crash dumps
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${PACKAGE_BUILD_DIR:-build-pkg}

umask 022  # the package's folders and files get the modes Debian expects
# The same flags a Debian package build uses (fortified functions, stack protector, full
# RELRO with immediate binding, PIE). CMake reads CFLAGS, CXXFLAGS and LDFLAGS on the first
# configure only, and has no CPPFLAGS: the preprocessor flags go with the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# Timestamps inside the package from the last commit, so a rebuild of a commit gives the same
# package.
if git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/opt/vemlo \
  -DVEMLO_BUILD_TESTS=OFF -DVEMLO_BUILD_BENCH=OFF
cmake --build "$build"
(cd "$build" && cpack)

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/vemlo_${version}_amd64.deb
# Errors fail the build; warnings and notes are printed (packaging/README.md explains each).
lintian --fail-on error --info "$deb"
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
