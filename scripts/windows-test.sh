#!/usr/bin/env bash
# Builds the engine, frg-recover, frg-forge and the engine's tests as
# Windows programs with the MinGW-w64 cross compiler (preset "mingw",
# folder build-mingw) and runs the tests under Wine.  Headless: Wine runs
# console programs only, in a prefix of its own below /tmp
# ($FRG_WINEPREFIX), made on the first run.  Each test program runs its
# suites at once, as one test (under Wine a program's start costs more than
# most tests take).  Extra arguments go to ctest; one suite alone:
#   wine build-mingw/tests/engine_tests.exe --gtest_filter='Salvage*'
#
#   bash scripts/windows-test.sh [-R engine_tests ...]
#
# Exit status: ctest's; 2 when the cross compiler or Wine is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-mingw"

for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows-test: $tool is not installed" >&2
    echo "  (Debian: apt-get install g++-mingw-w64-x86-64-posix wine wine64)" >&2
    exit 2
  fi
done

# Wine quiet and without a display: no debug channels, no installers for
# .NET and HTML parts, no window.
unset DISPLAY WAYLAND_DISPLAY
source "$root/scripts/wine-prefix.sh"

echo "== Windows build (MinGW-w64)"
(cd "$root" && cmake --preset mingw >/dev/null)
cmake --build "$build" -j "$(nproc)"

use_wine_prefix "$wine_console_prefix"
echo "== Windows tests under Wine ($WINEPREFIX)"
# One server for the whole run (not one per test), with the prefix's
# services started here, detached from the tests' output pipes: a service
# started by a test would hold that test's pipe open.  A server that is
# already running (another run in this prefix) is used and left alone.
if wineserver -p 2>/dev/null; then
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
fi
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null

cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
