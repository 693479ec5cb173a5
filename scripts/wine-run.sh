#!/bin/bash
# Runs one Windows test program under Wine for CTest (the cross build's
# emulator).
#
# Now and then a fresh Wine fails to start a program at all: it ends at
# once with an error status and prints nothing, so the test looks failed
# though not one line of it ran.  A program that ended with an error before
# GoogleTest said a word is started once more; a test that ran and failed
# fails as it is.
#
# Usage: scripts/wine-run.sh WINE PROGRAM [ARGUMENTS...]
set -u
wine=$1
shift
out=$("$wine" "$@" 2>&1)
status=$?
if [[ $status -ne 0 && $out != *"Running main()"* && $out != *"[==========]"* ]]
then
  echo "wine-run: the program did not start (status $status); once more" >&2
  out=$("$wine" "$@" 2>&1)
  status=$?
fi
printf '%s\n' "$out"
exit "$status"
