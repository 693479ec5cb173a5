#!/usr/bin/env bash
# The Wine prefixes that the Windows checks run in, each made on its first
# use and kept: one for console programs (the suites under Wine and the
# comparison of both builds; $FRG_WINEPREFIX) and one for the window and
# the installer ($FRG_WINE_GUI_PREFIX).  Sourced, it gives
# use_wine_prefix; run, it makes both prefixes at once (scripts/test.sh
# makes them while the Windows build runs).
#
#   bash scripts/wine-prefix.sh
wine_console_prefix="${FRG_WINEPREFIX:-/tmp/frg-wine-$(id -u)}"
wine_gui_prefix="${FRG_WINE_GUI_PREFIX:-/tmp/frg-wine-gui-$(id -u)}"

# use_wine_prefix PREFIX: Wine quiet in PREFIX (no debug channels, no
# installers for .NET and HTML parts), the prefix made when it is missing.
use_wine_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  unset DISPLAY WAYLAND_DISPLAY
  pids=()
  for prefix in "$wine_console_prefix" "$wine_gui_prefix"; do
    use_wine_prefix "$prefix" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
fi
