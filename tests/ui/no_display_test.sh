#!/usr/bin/env bash
# The window started where there is no display: it says what is missing,
# points to the headless runner and exits with status 2, without the
# toolkit's abort and its core dump.  A display named but out of reach
# ends the same way; a platform named on the command line or in
# QT_QPA_PLATFORM is not refused (the program then runs until stopped).
#
#   no_display_test.sh PROGRAM
# Exit status 0 when all is well, 1 otherwise.
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0  # a failing case leaves no core file behind

failed=0
fail() { echo "no_display_test: $*" >&2; failed=1; }

# run NAME EXPECTED_STATUS [VAR=VALUE ...] -- [ARGS ...]: the program with
# DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset, then the given
# variables set, stopped after 3 seconds if it still runs (status 124).
run() {
  local name=$1 expected=$2
  shift 2
  local settings=()
  while [[ $1 != -- ]]; do settings+=("$1"); shift; done
  shift
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${settings[@]}" \
    timeout 3 "$program" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  if [[ $status -ne $expected ]]; then
    fail "$name: status $status, expected $expected"
    sed 's/^/  /' "$work/err" >&2
  fi
}

says_no_display() {
  grep -q "^frg-recover-gui: no display to show the window on ($2).*use frg-recover to run without one" \
    "$work/err" || { fail "$1: not the message expected:"; sed 's/^/  /' "$work/err" >&2; }
}

run "no display" 2 --
says_no_display "no display" "neither DISPLAY nor WAYLAND_DISPLAY is set"
[[ ! -s $work/out ]] || fail "no display: something on standard output"

# A display that no server serves.
number=900
while [[ -e /tmp/.X11-unix/X$number ]]; do number=$((number + 1)); done
run "display out of reach" 2 DISPLAY=":$number" QT_QPA_PLATFORM=xcb --
says_no_display "display out of reach" "no platform of the toolkit could start; see the messages above"

run "platform on the command line" 124 -- -platform offscreen
run "platform in QT_QPA_PLATFORM" 124 QT_QPA_PLATFORM=offscreen --
exit "$failed"
