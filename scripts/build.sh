#!/usr/bin/env bash
# Configures and builds the project into build/ (or $FRG_BUILD_DIR) with
# the preset "default" (the normal build: RelWithDebInfo, warnings as
# errors, the tests and the window).  Arguments go to CMake's configure
# step (e.g. -DFRG_BUILD_TESTS=OFF).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
(cd "$root" && cmake --preset default -B "$build" "$@" >/dev/null)
cmake --build "$build" -j "$(nproc)"
