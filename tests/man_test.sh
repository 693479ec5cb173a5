#!/usr/bin/env bash
# Holds a manual page to its program: every option that the program's
# --help prints, every subcommand that it lists and every option of each
# subcommand's --help must appear in the page's roff source, so an option
# added to a program fails here until its page tells of it.  And the page
# must render without a groff warning, as lintian renders it.
#
#   man_test.sh PAGE [PROGRAM]
# Without PROGRAM (a program with no --help of its own) only the
# rendering is checked.  Exit status 0 when all is well, 1 otherwise.
set -euo pipefail
page=$1
program=${2:-}
source "$(dirname "$0")/help_options.sh"

failed=0
fail() { echo "man_test: $(basename "$page"): $*" >&2; failed=1; }

# The page's text with roff's escapes for a hyphen and for fonts removed,
# so that "\fB\-\-check\fR" reads "--check".
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' \
  -e 's/\\&//g' "$page")

# The option must stand as a word of its own: "--size" is not found in
# "--sizes" nor "-s" in "--size".
has_option() {
  grep -qE -- "(^|[^A-Za-z0-9-])$1([^A-Za-z0-9-]|$)" <<<"$text"
}
check_options() {
  local options
  options=$(help_options "$@") && grep -qx -- --help <<<"$options" ||
    { fail "no --help among the options read from: $* --help"; return; }
  for option in $options; do
    has_option "$option" || fail "$option (from $* --help) is not in the page"
  done
}

if [[ -n $program ]]; then
  check_options "$program"
  subcommands=$(help_subcommands "$program") || fail "$program --help failed"
  for sub in $subcommands; do
    # A subcommand is named in bold at the start of a line.
    grep -qE "^\.BI? \"?$sub([\" ]|$)" <<<"$text" ||
      fail "subcommand $sub is not in the page"
    check_options "$program" "$sub"
  done
fi

if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man could not render the page"
  [[ -z $warnings ]] || fail "groff warnings: $warnings"
else
  echo "man_test: no man: the page's rendering is not checked" >&2
fi
exit "$failed"
