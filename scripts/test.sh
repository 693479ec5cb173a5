#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in
# the normal build, then the engine's suites built for Windows and run under
# Wine, with a job run by both builds on one tree and compared (when the
# MinGW-w64 cross compiler and Wine are installed), then the
# whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included).  With Wine the Windows window
# is driven on a virtual display, and both packages are made, installed and
# run.  FRG_SKIP_SANITIZERS=1 leaves out the sanitizer build,
# FRG_SKIP_WINDOWS=1 the Windows one, FRG_SKIP_PACKAGES=1 the packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh" test

echo "== normal build"
bash "$root/scripts/build.sh"
(cd "${FRG_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)")

if [ "${FRG_SKIP_WINDOWS:-0}" != 1 ] &&
   command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   command -v wine >/dev/null; then
  bash "$root/scripts/windows-test.sh"
  bash "$root/scripts/windows-compare.sh" "${FRG_BUILD_DIR:-$root/build}" \
    "$root/build-mingw"
  if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    echo "== The Win32 window under Wine on Xvfb"
    bash "$root/scripts/wine-gui-smoke.sh" "$root/build-mingw"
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
