#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, each stage timed:
#   - the whole suite in the normal build, and the Qt window driven on a
#     virtual display (when Xvfb and xdotool are installed);
#   - the engine's suites and the window's decisions built for Windows and
#     run under Wine, a job run by both builds on one tree and compared, and
#     the Windows window driven on a virtual display (when the MinGW-w64
#     cross compiler, Wine, Xvfb and xdotool are installed);
#   - both packages made, installed, run and removed;
#   - the whole suite again, built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (leaks included), but for the jobs cut off
#     by a modelled power cut, which the normal suite runs.
# It fails when a suite leaves a mount or a loop device of its own behind.
# The lint (the format check and clang-tidy) is scripts/lint.sh.
# FRG_SKIP_SANITIZERS=1 leaves out the sanitizer build, FRG_SKIP_WINDOWS=1
# the Windows one, FRG_SKIP_PACKAGES=1 the packages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRG_BUILD_DIR:-$root/build}"
source "$root/scripts/stage-times.sh"

# What the normal build needs first; the rest (Wine, the cross compiler,
# clang, the packages' tools, ...) installs while the normal build runs.
stage "packages for the normal build" bash "$root/scripts/deps.sh" build
in_background packages bash "$root/scripts/deps.sh" test
# The mounts and loop devices of the suites lie below the temporary folder,
# in folders named frg-test-*.
test_mounts() {
  { grep -o ' [^ ]*/frg-test-[^ ]* ' /proc/self/mounts || true
    if command -v losetup >/dev/null; then
      losetup -a 2>/dev/null | grep 'frg-test-' || true
    fi; } | sort
}
mounts_before=$(test_mounts)

# Configured with the tests whatever an earlier configure (scripts/run.sh
# builds the programs alone) left in the cache.
stage "normal build" bash "$root/scripts/build.sh" -DFRG_BUILD_TESTS=ON
stage "the other packages (installed meanwhile)" finished packages
stage "normal suite" ctest --test-dir "$build" --output-on-failure \
  --no-tests=error \
  -j "$(nproc)"

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  gui="$build/ui/qt/frg-recover-gui"
  stage "Qt window on Xvfb, scale 1" bash "$root/scripts/gui-smoke.sh" "$gui"
  FRG_GUI_SCALE=1.5 stage "Qt window on Xvfb, scale 1.5" \
    bash "$root/scripts/gui-smoke.sh" "$gui"
fi

if [ "${FRG_SKIP_WINDOWS:-0}" != 1 ] &&
   command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
   command -v wine >/dev/null; then
  # Wine's prefixes are made while the build runs (most of it is waiting).
  in_background prefixes bash "$root/scripts/wine-prefix.sh"
  stage "Windows build" bash -c "cd '$root' && cmake --preset mingw >/dev/null &&
    cmake --build build-mingw -j $(nproc)"
  stage "Wine's prefixes (made meanwhile)" finished prefixes
  stage "Windows suites under Wine" bash "$root/scripts/windows-test.sh"
  stage "one job by both builds, compared" \
    bash "$root/scripts/windows-compare.sh" "$build" "$root/build-mingw"
  if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    stage "Win32 window under Wine, 96 dpi" \
      bash "$root/scripts/wine-gui-smoke.sh" "$root/build-mingw"
    FRG_WINE_DPI=144 stage "Win32 window under Wine, 144 dpi" \
      bash "$root/scripts/wine-gui-smoke.sh" "$root/build-mingw"
  fi
fi

if [ "${FRG_SKIP_PACKAGES:-0}" != 1 ]; then
  stage "packages made, installed, run and removed" \
    bash "$root/scripts/package-test.sh"
fi

if [ "${FRG_SKIP_SANITIZERS:-0}" != 1 ]; then
  stage "sanitizer build" bash -c "cd '$root' && cmake --preset asan >/dev/null &&
    cmake --build build-asan -j $(nproc)"
  # The jobs cut off at every step of a modelled power cut run in the
  # normal suite; under the sanitizers they would take half of this stage
  # (each cut starts the runner anew) and test no code that the rest of
  # the suite does not.
  stage "sanitizer suite" ctest --test-dir "$root/build-asan" \
    --no-tests=error -E 'power_cut_jobs_tests' \
    --output-on-failure -j "$(nproc)"
fi

mounts_after=$(test_mounts)
if [ "$mounts_after" != "$mounts_before" ]; then
  echo "test: the suites left mounts or loop devices behind:" >&2
  comm -13 <(echo "$mounts_before") <(echo "$mounts_after") >&2
  exit 1
fi
stage_summary
