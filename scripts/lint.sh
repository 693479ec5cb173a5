#!/usr/bin/env bash
# The lint, apart from the tests: the layout of every source file against
# .clang-format (nothing to change), then clang-tidy with .clang-tidy over
# every source file of the normal build (scripts/tidy.sh; build/, or
# $FRG_BUILD_DIR, is configured first when it is not).  Continuous
# integration runs it after the test command.  Each stage prints its time.
# Exit status 0 when both are clean.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
bash "$root/scripts/deps.sh" lint

stage_start=$SECONDS
echo "== clang-format"
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "lint: clang-format is not installed" >&2; exit 2; }
(cd "$root" && git ls-files -z '*.h' '*.cc' |
  xargs -0 "$format" --dry-run --Werror) || {
  echo "lint: the files above differ from .clang-format (run: git ls-files '*.h' '*.cc' | xargs $format -i)" >&2
  exit 1
}
echo "format: clean ($((SECONDS - stage_start)) s)"

stage_start=$SECONDS
echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  (cd "$root" && cmake --preset default -B "$build" >/dev/null)
fi
FRG_BUILD_DIR="$build" bash "$root/scripts/tidy.sh"
echo "tidy: $((SECONDS - stage_start)) s"
