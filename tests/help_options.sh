# Reads a program's options from its own --help, for the tests that hold
# the manual pages and the bash completions to the program: sourced by
# man_test.sh and completion_test.sh.  CLI11 prints each option on a line
# of its own, indented, names first ("  -h,--help   ...",
# "  --report FILE   ..."), under "Options:" or a group's title, and the
# subcommands under "Subcommands:".

# help_options PROGRAM [SUBCOMMAND]: every option name, one a line, as
# --help prints them (short and long).
help_options() {
  "$@" --help |
    sed -n -E 's/^ +(-[A-Za-z0-9][^ ]*|--[A-Za-z0-9][^ ]*).*/\1/p' |
    tr ',' '\n' | grep -E '^--?[A-Za-z0-9]' | sort -u
}

# help_subcommands PROGRAM: the subcommands that --help lists, one a line.
help_subcommands() {
  "$1" --help |
    sed -n '/^Subcommands:/,/^$/{/^  [a-z]/s/^  \([^ ]*\).*/\1/p}'
}
