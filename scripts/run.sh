#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and runs
# one.  With a display it starts the window; without one it says so and
# runs the headless runner on a demo tree of damaged fragment files made by
# frg-forge.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
bash "$root/scripts/deps.sh" run
bash "$root/scripts/build.sh" -DFRG_BUILD_TESTS=OFF

demo="${FRG_DEMO_DIR:-/tmp/frg-demo}"
if [ ! -d "$demo/source" ]; then
  "$build/tools/frg-forge" tree "$demo/source" --files 24 --folders 4 \
    --seed 7 --size 4M --frame-data 0-20000 --damage mixed
fi
mkdir -p "$demo/repaired"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the window.  A demo tree to try: $demo/source -> $demo/repaired"
  exec "$build/ui/qt/frg-recover-gui"
fi

echo "No display here: running the headless runner on the demo tree instead."
echo "  frg-recover $demo/source $demo/repaired"
status=0
log="$("$build/cli/frg-recover" "$demo/source" "$demo/repaired")" || status=$?
if [ -n "$log" ]; then
  echo "Log: $log"
  cat "$log"
fi
exit "$status"
