#!/usr/bin/env bash
# Configures and builds the project into build/ (or $FRG_BUILD_DIR).
# Arguments go to CMake's configure step (e.g. -DFRG_BUILD_TESTS=OFF).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFRG_BUILD_TESTS=ON -DFRG_BUILD_GUI=ON -DFRG_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
