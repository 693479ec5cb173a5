# The stages of a long script, each announced and timed, and a table of
# their times at the end.  Sourced, not run.
#
#   stage NAME COMMAND...   runs COMMAND under the heading "== NAME" and
#                           notes how long it took; stops the script, with
#                           the table so far, when it fails
#   stage_summary           prints the table and the total
#   in_background NAME COMMAND...
#                           runs COMMAND behind the stages that follow, its
#                           output kept aside
#   finished NAME           waits for it, shows its output, and is its
#                           status (a stage of its own: stage ... finished NAME)

stage_names=()
stage_seconds=()
stage_started=$SECONDS

stage_summary() {
  local i
  echo "== Stage times"
  for i in "${!stage_names[@]}"; do
    printf '  %5d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"
  done
  printf '  %5d s  in all\n' "$((SECONDS - stage_started))"
}

stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  stage_names+=("$name")
  stage_seconds+=("$((SECONDS - start))")
  if [ "$status" != 0 ]; then
    echo "== $name: failed (status $status)" >&2
    stage_summary
    exit "$status"
  fi
}

declare -A background_pid background_log
in_background() {
  local name=$1
  shift
  background_log[$name]=$(mktemp)
  "$@" >"${background_log[$name]}" 2>&1 &
  background_pid[$name]=$!
}

finished() {
  local status=0
  wait "${background_pid[$1]}" || status=$?
  cat "${background_log[$1]}"
  rm -f "${background_log[$1]}"
  return "$status"
}
