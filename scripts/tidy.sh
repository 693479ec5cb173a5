#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source file of
# the normal build (build/, or $FRG_BUILD_DIR, which must be configured).
# Exit status 0 when no check finds anything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "tidy: run-clang-tidy is not installed (Debian: clang-tidy-14)" >&2
  exit 2
fi
# The precompiled headers of the test programs and the Qt view are GCC's,
# which clang cannot read: each file is read with its own includes alone
# (so a file that leans on the precompiled ones for an include it lacks is
# found here too).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -E 's# -Winvalid-pch -include [^ "]*cmake_pch\.hxx##g' \
  "$build/compile_commands.json" >"$db/compile_commands.json"
# The project's own sources only: not the build's generated files.
"$tidy" -p "$db" -j "$(nproc)" -quiet \
  "$root/(platform|recovery|cli|tools|ui|tests|bench)/" >"$build/tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  echo "tidy: findings above (whole output in $build/tidy.log)" >&2
  exit 1
}
echo "tidy: clean"
