#!/usr/bin/env bash
# The Windows window frg-recover-gui.exe run under Wine on a virtual X
# display and driven by keyboard, as a person would.
#
# Forges a small source tree with frg-forge.exe (and its manifest of what
# a repair must keep), starts the program, finds its window by its title
# and checks that it lies wholly on the screen, opens the folder dialog
# with the first "..." button (Tab, then Return on the focused button) and
# closes it with Esc, presses "Start" with both folder boxes empty and
# closes the refusal's message box with Return, then (without a click:
# the keyboard must be back in the window) types the source folder, moves
# along the tab order to the destination box, types it, moves on to
# "Start" and presses Return.  Passes when the program ended by itself
# with status 0, the log in the destination ends the run with "Recovery
# completed", every file that the manifest says gets a copy has one under
# its relative path (and no other file was written), and the log was
# handed to the shell's "open" action (Wine opens text files in its
# notepad, whose window is looked for).
#
# Usage: scripts/wine-gui-smoke.sh [MINGW_BUILD]   (default build-mingw)
#   FRG_WINE_DPI=N       the display's resolution in dots per inch (default
#                        96; 144 is a scale of 1.5, at which the window no
#                        longer fits the 1024x768 screen at its place)
#   FRG_SCREENSHOTS=DIR  also saves DIR/win32-main.png (the window with both
#                        folders typed), DIR/win32-screen.png (the whole
#                        screen then), DIR/win32-select-dir.png (the folder
#                        dialog) and DIR/win32-refusal.png (the refusal's
#                        message box)
# Needs: wine, Xvfb, xdotool (xwd and ImageMagick's convert for the
# screenshots).  Wine gets a prefix of its own for windows
# ($FRG_WINE_GUI_PREFIX, default /tmp/frg-wine-gui-UID), made on the first
# run.  Exit status 0 on success, 1 on failure, 2 when a program or a tool
# is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-mingw}
# A full path: the program is started from the test's own folder.
[[ -d $build ]] && build=$(cd "$build" && pwd)
program=$build/ui/win32/frg-recover-gui.exe
forge=$build/tools/frg-forge.exe
title='Recovery Morvane Archive Fragments'
dialog_title='Выбор директории'

fail() { echo "wine-gui-smoke: $*" >&2; exit 1; }

for file in "$program" "$forge"; do
  if [[ ! -f $file ]]; then
    echo "wine-gui-smoke: no program at $file" >&2
    exit 2
  fi
done
for tool in wine wineserver wineboot Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "wine-gui-smoke: $tool is not installed" >&2
    exit 2
  fi
done

source "$root/scripts/wine-prefix.sh"
export WINEPREFIX="$wine_gui_prefix"

work=$(mktemp -d)
xvfb=
cleanup() {
  # Only this prefix's programs (the window, notepad) and its server.
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/scripts/virtual-display.sh"

# 1. The virtual display (stopped by the cleanup, also when it failed).
start_virtual_display "$work" || { xvfb=$virtual_display_pid; fail "Xvfb did not start"; }
xvfb=$virtual_display_pid

# 2. The prefix, with Wine drawing the windows' frames and captions itself
#    (there is no window manager on the virtual display).
use_wine_prefix "$wine_gui_prefix"
for value in Decorated Managed; do
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /t REG_SZ /d N /f \
    >/dev/null 2>&1 </dev/null
done
# Text files opened by Wine's notepad, as on a Windows desktop (Debian's
# prefixes know notepad's "txtfile" but do not give ".txt" to it).
wine reg add 'HKCR\.txt' /ve /t REG_SZ /d txtfile /f >/dev/null 2>&1 </dev/null
# The display's resolution, set on every run since the prefix is kept.
dpi=${FRG_WINE_DPI:-96}
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
  >/dev/null 2>&1 </dev/null

# 3. The tree, and what its repair must give (paths in Wine's drive Z:,
#    since a Windows program takes "/..." for an option).
work_win="Z:${work//\//\\}"
source_win="$work_win\\src"
dest_win="$work_win\\dst"
wine "$forge" tree "$source_win" --files 8 --folders 3 --damage mixed \
  --size 256K --seed 7 --manifest "$work_win\\manifest.txt" >/dev/null 2>&1 </dev/null ||
  fail "frg-forge.exe could not make the tree"
mkdir -p "$work/dst"

# 4. The program, with its window found by its title.
(cd "$work" && exec wine "$program" >"$work/program.log" 2>&1 </dev/null) &
app=$!
window=
find_window() {
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n1)
  [[ -n $window ]]
}
await 300 find_window || fail "the window did not appear"
sleep 1
xdotool windowfocus "$window"
sleep 0.3

# The whole window (Wine draws its frame and caption into it) lies on the
# 1024x768 screen, whatever the resolution.
on_screen() {  # on_screen WINDOW WHAT
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  if ((X < 0 || Y < 0 || X + WIDTH > 1024 || Y + HEIGHT > 768)); then
    fail "$2 (${WIDTH}x${HEIGHT} at $X,$Y) runs off the 1024x768 screen at $dpi dpi"
  fi
}
on_screen "$window" "the window"

# A visible window by its title, or nothing.
shown_window() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    echo "$id"
    return 0
  done
  return 1
}
snapshot() {  # snapshot WINDOW|root NAME
  [[ -n ${FRG_SCREENSHOTS:-} ]] || return 0
  mkdir -p "$FRG_SCREENSHOTS"
  if [[ $1 == root ]]; then
    xwd -root -silent | convert xwd:- "$FRG_SCREENSHOTS/$2"
  else
    xwd -id "$1" -silent | convert xwd:- "$FRG_SCREENSHOTS/$2"
  fi
}

# 5. The folder dialog: Tab to the first "...", Return presses it; Esc
#    closes the dialog again.  The focus starts in the source box.
xdotool key Tab Return
await 100 shown_window "$dialog_title" >/dev/null || fail "the folder dialog did not open"
sleep 0.5
on_screen "$(shown_window "$dialog_title")" "the folder dialog"
snapshot "$(shown_window "$dialog_title")" win32-select-dir.png
xdotool key Escape
await 50 eval '! shown_window "$dialog_title" >/dev/null' ||
  fail "Esc did not close the folder dialog"
sleep 0.3

# 6. A refusal: back to the source box, along the tab order to Start
#    (the source box, its "...", the destination box, its "...", Start)
#    and Return with both boxes empty; Return closes the message box.
#    Its caption is the program's title.
xdotool key shift+Tab Tab Tab Tab Tab Return
await 100 shown_window frg-recover-gui >/dev/null ||
  fail "Start with an empty source showed no message box"
sleep 0.3
snapshot "$(shown_window frg-recover-gui)" win32-refusal.png
xdotool key Return
await 50 eval '! shown_window frg-recover-gui >/dev/null' ||
  fail "Return did not close the message box"
sleep 0.3

# 7. Both folders by keyboard alone: the focus is back on Start, so Tab
#    goes round to the source box; then on to the destination box and to
#    Start, and Return on it.  Keys that reach no window start nothing,
#    and the run below never ends.
xdotool key Tab
xdotool type --delay 5 "$source_win"
xdotool key Tab Tab
xdotool type --delay 5 "$dest_win"
sleep 0.3
snapshot "$window" win32-main.png
snapshot root win32-screen.png
xdotool key Tab Tab Return

# 8. The run ends by itself, the log is opened, the program exits.
program_ended() { ! kill -0 "$app" 2>/dev/null; }
if ! await 600 program_ended; then
  cat "$work/program.log" >&2
  echo "windows shown:" >&2
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  $(xdotool getwindowname "$id")" >&2
    snapshot "$id" "failure-$id.png"
  done
  cat "$work/dst/RecoveryLog.txt" >&2 2>/dev/null || true
  fail "the program did not end"
fi
status=0
wait "$app" || status=$?
[[ $status -eq 0 ]] || fail "the program exited with status $status"

log="$work/dst/RecoveryLog.txt"
[[ -f $log ]] || fail "no log in the destination"
grep -q 'Recovery completed' "$log" || { cat "$log" >&2; fail "the run did not complete"; }
grep -qF "Source path: $source_win\\" "$log" || { cat "$log" >&2; fail "the log names another source"; }

# 9. The copies: exactly the files that the manifest gives a copy.
expected=$(sed -n 's/^file .* copy=1 .*path=\(.*\)$/\1/p' "$work/manifest.txt" | sort)
written=$(cd "$work/dst" && find . -type f ! -name RecoveryLog.txt | sed 's|^\./||' | sort)
[[ -n $expected ]] || fail "the forged tree has no file to repair"
if [[ $expected != "$written" ]]; then
  diff <(echo "$expected") <(echo "$written") >&2 || true
  fail "the copies are not the ones expected"
fi
if [[ $(grep -c 'RECOVERED' "$log") -ne $(echo "$expected" | wc -l) ]]; then
  cat "$log" >&2
  fail "the log does not have one RECOVERED line per copy"
fi

# 10. The shell's "open" action: Wine's notepad shows the log.
notepad_shows_log() { xdotool search --name 'RecoveryLog' >/dev/null 2>&1; }
await 200 notepad_shows_log || fail "the log was not opened"

echo "wine-gui-smoke: passed at $dpi dpi ($(echo "$expected" | wc -l) copies, log opened)"
