# Shared by the scripts that drive a real window (gui-smoke.sh,
# wine-gui-smoke.sh); sourced, not run.
#
#   await TENTHS COMMAND...      waits up to TENTHS tenths of a second for
#                                COMMAND to succeed; false when it never did
#   start_virtual_display DIR    starts Xvfb (1024x768), with its messages in
#                                DIR/xvfb.log, waits until it is ready and
#                                exports DISPLAY; the server's process id
#                                goes to $virtual_display_pid.  False when
#                                it did not start.

await() {
  local tenths=$1
  shift
  while ! "$@"; do
    ((tenths-- > 0)) || return 1
    sleep 0.1
  done
}

start_virtual_display() {
  local dir=$1
  # Xvfb writes its display's number once it is ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$dir/display" 2>"$dir/xvfb.log" &
  virtual_display_pid=$!
  await 100 test -s "$dir/display" || return 1
  export DISPLAY=":$(head -n1 "$dir/display")"
}
