#!/usr/bin/env bash
# Tries a bash completion file as bash would use it: sourced, then its
# completion function called with COMP_WORDS and COMP_CWORD set for a
# command line, in a folder that holds a file and two folders.
#
# - The file registers a completion for the program it is named after
#   (bash-completion finds it by that name).
# - Every option that the program's --help prints is offered after "-",
#   every subcommand that it lists after the program's name, and every
#   option of each subcommand's --help after the subcommand: an option
#   added to the program fails here until it is completed.
# - The cases below: options by their start, folders for folder
#   arguments, files for file arguments, the values of an option.
#
#   completion_test.sh COMPLETION_FILE PROGRAM
# Exit status 0 when all is well, 1 otherwise.
set -euo pipefail
export LC_ALL=C
file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source "$(dirname "$0")/help_options.sh"
name=$(basename "$file")

failed=0
fail() { echo "completion_test: $name: $*" >&2; failed=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder1 -- -folder2
echo text >file1.txt

# shellcheck source=/dev/null
source "$file"
function=$(complete -p "$name" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[[ -n $function ]] || { fail "registers no completion function for $name"; exit 1; }

# complete LINE: the words offered for the last word of "$name LINE",
# sorted, on one line.  LINE holds the words as bash splits them (at
# blanks and "="); a trailing blank starts an empty last word.
complete_line() {
  local line="$name $1"
  read -ra COMP_WORDS <<<"$line"
  [[ $line != *" " ]] || COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" \
    "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' |
    sed 's/ $//'
}

# offers LINE WORD...: each WORD is among what LINE completes to.
offers() {
  local line=$1 got
  shift
  got=" $(complete_line "$line") "
  for word in "$@"; do
    [[ $got == *" $word "* ]] || fail "'$name $line<Tab>' offers [${got# }], not $word"
  done
}

# From the program's own --help.  PREFIX is what goes before the option
# (a subcommand), ARGS the program and the subcommand.
offers_every_option() {
  local prefix=$1 options
  shift
  options=$(help_options "$@") && grep -qx -- --help <<<"$options" ||
    { fail "no --help among the options read from: $* --help"; return; }
  for option in $options; do
    offers "$prefix${option:0:2}" "$option"
  done
}
offers_every_option "" "$program"
subcommands=$(help_subcommands "$program") || fail "$program --help failed"
for sub in $subcommands; do
  offers "" "$sub"
  offers_every_option "$sub " "$program" "$sub"
done

# LINE|EXPECTED: what LINE completes to, exactly.
case $name in
  frg-recover)
    cases=(
      "--ch|--check"
      "--rep|--report"
      "|-folder2/ folder1/"
      "/nonexistent-|"
      "--check fol|folder1/"
      "-- -|-folder2/"
      "--report |-folder2/ file1.txt folder1/"
      "--report f|file1.txt folder1/"
      "--report = fi|file1.txt"
      "--ca|--carve"
      "--carve f|file1.txt folder1/"
      "--carve file1.txt |-folder2/ folder1/"
      "--carve --report r.jsonl |-folder2/ file1.txt folder1/"
      "--carve -- -|-folder2/"
      "--re|--report --resume"
      "--carve --from |"
      "--carve --from 1M fi|file1.txt"
      "--carve --from 1M file1.txt |-folder2/ folder1/"
      "--carve --to = |"
      "--carve --to = 2G fi|file1.txt"
    ) ;;
  frg-forge)
    cases=(
      "|file image tree"
      "t|tree"
      "i|image"
      "image --fi|--files --filler"
      "image --filler |mixed random zero"
      "image --kind |mixed short sized"
      "image |-folder2/ file1.txt folder1/"
      "-|--help -h"
      "tree --f|--files --folders --frame-data"
      "file --f|--frame-data"
      "file --kind |short sized"
      "tree --kind |mixed short sized"
      "file --damage b|bad-header broken-chain"
      "tree --damage m|mixed"
      "tree --seed |"
      "tree |-folder2/ folder1/"
      "file |-folder2/ file1.txt folder1/"
      "tree out --manifest f|file1.txt folder1/"
    ) ;;
  *) cases=() ;;
esac
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expected=${entry#*|}
  got=$(complete_line "$line")
  # compgen gives folders without their "/"; bash adds it on the screen.
  got=$(for word in $got; do [[ -d $word ]] && echo "$word/" || echo "$word"; done |
    sort | tr '\n' ' ' | sed 's/ $//')
  [[ $got == "$expected" ]] ||
    fail "'$name $line<Tab>' offers [$got], not [$expected]"
done
exit "$failed"
