#!/usr/bin/env bash
# Smoke test of the desktop program frg-recover-gui on a virtual X display.
#
# Makes a small source tree with a few hand-made fragment files, starts the
# real program under Xvfb, types the source and the destination folder into
# the window, presses "Start" (xdotool), and waits for the program to end
# by itself.  Passes when the program exited with status 0, the log in the
# destination ends the run with "Recovery completed", and the log was
# handed to the desktop's "open" action (recorded by a stand-in xdg-open on
# PATH instead of being opened).
#
# The whole window must lie on the 1024x768 screen.
#
# Usage: scripts/gui-smoke.sh [path/to/frg-recover-gui]
#        (default: build/ui/qt/frg-recover-gui below the source tree)
#   FRG_GUI_SCALE=F   the window at Qt's scale factor F (QT_SCALE_FACTOR;
#                     default 1; at 1.5 it no longer fits at its place)
# Needs: Xvfb, xdotool.  Exit status 0 on success, 1 on failure, 2 when
# the program or a tool is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/ui/qt/frg-recover-gui}
title='Recovery Morvane Archive Fragments'

fail() { echo "gui-smoke: $*" >&2; exit 1; }

if [[ ! -x $program ]]; then
  echo "gui-smoke: no program at $program" >&2
  exit 2
fi
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "gui-smoke: $tool is not installed" >&2
    exit 2
  fi
done

work=$(mktemp -d)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/scripts/virtual-display.sh"

# 1. The tree: two damaged fragments, one in a subfolder, and a file that
#    is no fragment.
mkdir -p "$work/src/sub" "$work/dst" "$work/bin"
head -c 300 /dev/zero | tr '\0' 'x' >"$work/src/A.FRG"
{ printf 'IDHEADER'; head -c 120 /dev/zero; } >"$work/src/sub/B.frg"
printf 'not a fragment\n' >"$work/src/notes.txt"

# 2. The desktop's "open" action, recorded instead of performed.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"

# 3. The virtual display.
start_virtual_display "$work" || { started+=("$virtual_display_pid"); fail "Xvfb did not start"; }
started+=("$virtual_display_pid")

# 4. The program, with its window found by its caption.
scale=${FRG_GUI_SCALE:-1}
PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$program" \
  >"$work/program.log" 2>&1 &
app=$!
started+=("$app")
find_window() { window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1); [[ -n $window ]]; }
await 200 find_window || fail "the window did not appear"
sleep 0.5
xdotool windowfocus "$window"
sleep 0.2

# The whole window lies on the screen (there is no window manager, so no
# frame around it), also where its place would push it off.
eval "$(xdotool getwindowgeometry --shell "$window")"
if ((X < 0 || Y < 0 || X + WIDTH > 1024 || Y + HEIGHT > 768)); then
  fail "the window (${WIDTH}x${HEIGHT} at $X,$Y) runs off the 1024x768 screen at scale $scale"
fi

# 5. The two folders and "Start", by the controls' places in the window
#    (in the window's pixels, at 96 dots per inch, times the scale).
click() {  # click X Y
  local at
  at=$(awk -v x="$1" -v y="$2" -v s="$scale" 'BEGIN { print int(x * s), int(y * s) }')
  # shellcheck disable=SC2086  # two numbers
  xdotool mousemove --window "$window" $at click 1
}
click 300 24     # Edit1
xdotool type --delay 5 "$work/src"
click 300 67     # Edit2
xdotool type --delay 5 "$work/dst"
click 268 156    # Button3

# 6. The run ends by itself, the log is opened, the program exits.
program_ended() { ! kill -0 "$app" 2>/dev/null; }
if ! await 600 program_ended; then
  cat "$work/program.log" >&2
  fail "the program did not end"
fi
status=0
wait "$app" || status=$?
[[ $status -eq 0 ]] || fail "the program exited with status $status"

log="$work/dst/RecoveryLog.txt"
[[ -f $log ]] || fail "no log in the destination"
grep -q 'Recovery completed' "$log" || { cat "$log" >&2; fail "the run did not complete"; }
grep -q 'Found 2 fragments' "$log" || { cat "$log" >&2; fail "the fragments were not found"; }
await 50 test -s "$work/opened" || fail "the log was not handed to the desktop"
grep -q 'RecoveryLog.txt' "$work/opened" || fail "the desktop was handed $(cat "$work/opened")"

echo "gui-smoke: passed at scale $scale"
