#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in
# the normal build, the Qt window driven on a virtual display (when Xvfb
# and xdotool are installed) and clang-tidy over the sources; then the
# engine's suites and the window's decisions built for Windows and run
# under Wine, with a job run by both builds on one tree and compared, and
# the Windows window driven on a virtual display (when the MinGW-w64 cross
# compiler, Wine, Xvfb and xdotool are installed); then both packages
# made, installed and run; then the whole suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer (leaks included).
# FRG_SKIP_SANITIZERS=1 leaves out the sanitizer build, FRG_SKIP_WINDOWS=1
# the Windows one, FRG_SKIP_PACKAGES=1 the packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" test

echo "== normal build"
bash "$root/scripts/build.sh"
(cd "${FRG_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)")

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  echo "== The Qt window on Xvfb, at scale 1 and 1.5"
  gui="${FRG_BUILD_DIR:-$root/build}/ui/qt/frg-recover-gui"
  bash "$root/scripts/gui-smoke.sh" "$gui"
  FRG_GUI_SCALE=1.5 bash "$root/scripts/gui-smoke.sh" "$gui"
fi

echo "== clang-tidy"
bash "$root/scripts/tidy.sh"

if [ "${FRG_SKIP_WINDOWS:-0}" != 1 ] &&
   command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   command -v wine >/dev/null; then
  bash "$root/scripts/windows-test.sh"
  bash "$root/scripts/windows-compare.sh" "${FRG_BUILD_DIR:-$root/build}" \
    "$root/build-mingw"
  if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    echo "== The Win32 window under Wine on Xvfb, at 96 and at 144 dpi"
    bash "$root/scripts/wine-gui-smoke.sh" "$root/build-mingw"
    FRG_WINE_DPI=144 bash "$root/scripts/wine-gui-smoke.sh" "$root/build-mingw"
  fi
fi

if [ "${FRG_SKIP_PACKAGES:-0}" != 1 ]; then
  echo "== Packages: made, installed and run"
  bash "$root/scripts/package-test.sh"
fi

if [ "${FRG_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  cmake --preset asan -S "$root" >/dev/null
  cmake --build "$root/build-asan" -j "$(nproc)"
  (cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)")
fi
