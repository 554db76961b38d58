#!/usr/bin/env bash
# wren-cli's manual page keeps up with wren-cli: every option --help lists is in OPTIONS, every
# command has its heading in COMMANDS, and under it every argument and option that command's
# --help lists. Usage: man_check.sh MAN_PAGE WREN_CLI
set -euo pipefail
page=$1
export WREN_CLI=$2
help="$(dirname "$0")/../../packaging/wren-cli-help"
# Wide enough that nothing is wrapped or hyphenated.
text=$(MANWIDTH=1000 man -l "$page")

# The lines of one section of the page (its heading at the left margin).
section() {
  awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' <<<"$text"
}
# The lines under a command's heading ("   wren-cli NAME ..."), up to the next heading.
under() {
  section COMMANDS | awk -v name="$1" '
    /^   [^ ]/ { on = ($1 == "wren-cli" && $2 == name); next } on'
}
# Whether the name (letters, digits and dashes, as wren-cli's are) is in the text as a word.
has() {
  [[ $1 =~ ^[-A-Za-z0-9]+$ ]] || { echo "unexpected name in wren-cli's help: $1" >&2; exit 1; }
  grep -qE -- "(^|[^-A-Za-z0-9])$1([^-A-Za-z0-9]|$)" <<<"$2"
}

fail=0
missing() {
  echo "$page: $1 is not in the manual page (packaging/wren-cli-help and wren-cli.h2m make it)" >&2
  fail=1
}
options=$(section OPTIONS)
for option in $("$help" --list Options:); do
  has "$option" "$options" || missing "option $option"
done
commands=$("$help" --list Subcommands:)
[ -n "$commands" ] || { echo "wren-cli --help lists no commands" >&2; exit 1; }
for command in $commands; do
  block=$(under "$command")
  [ -n "$block" ] || { missing "command $command"; continue; }
  for item in $("$help" --list Positionals: "$command") $("$help" --list Options: "$command"); do
    [ "$item" = --help ] || has "$item" "$block" || missing "$command's $item"
  done
done
[ $fail -eq 0 ] && echo "manual page lists wren-cli's $(wc -w <<<"$commands") commands and their options"
exit $fail
