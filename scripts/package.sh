#!/usr/bin/env bash
# Makes the two packages into dist/:
#   frg-recover_VERSION_amd64.deb       the Debian package (CPack, from the
#                                       normal build, build/ or $FRG_BUILD_DIR)
#   frg-recover-VERSION-setup.exe       the Windows installer (NSIS, from the
#                                       MinGW-w64 build, build-mingw/)
# Each build is brought up to date first; a build folder that is not yet
# configured is configured for the programs alone (no tests), so that
# installing from source builds what is installed and nothing else.  The
# installer is left out, with a note, when the cross compiler or makensis
# is missing.
#
#   bash scripts/package.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dist="$root/dist"
build="${FRG_BUILD_DIR:-$root/build}"
mkdir -p "$dist"

version=$(sed -n 's/^project(frg_recover VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

echo "== Debian package"
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j "$(nproc)"
else
  FRG_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DFRG_BUILD_TESTS=OFF
fi
(cd "$build" && cpack -G DEB -B "$dist/.cpack" >/dev/null)
mv "$dist"/.cpack/*.deb "$dist/"
rm -rf "$dist/.cpack"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
   ! command -v makensis >/dev/null; then
  echo "package: no Windows installer (needs g++-mingw-w64-x86-64-posix and nsis)" >&2
else
  echo "== Windows installer"
  if [ ! -f "$root/build-mingw/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset mingw -DFRG_BUILD_TESTS=OFF >/dev/null)
  fi
  cmake --build "$root/build-mingw" -j "$(nproc)" --target frg-recover \
    frg-recover-gui
  makensis -V2 -DVERSION="$version" -DSOURCE="$root" \
    -DBUILD="$root/build-mingw" \
    -DOUTFILE="$dist/frg-recover-$version-setup.exe" \
    "$root/packaging/windows/frg-recover.nsi"
fi
ls -l "$dist"
