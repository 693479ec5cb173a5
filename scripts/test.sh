#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in
# the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included).  FRG_SKIP_SANITIZERS=1 runs
# the normal build only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"

echo "== normal build"
bash "$root/scripts/build.sh"
(cd "${FRG_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)")

if [ "${FRG_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  cmake --preset asan -S "$root" >/dev/null
  cmake --build "$root/build-asan" -j "$(nproc)"
  (cd "$root/build-asan" && ctest --output-on-failure -j "$(nproc)")
fi
