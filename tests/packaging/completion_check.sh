#!/usr/bin/env bash
# wren-cli's bash completion offers exactly the commands and options that wren-cli --help lists.
# Usage: completion_check.sh COMPLETION_FILE WREN_CLI
set -euo pipefail
completion=$1
cli=$2
source /usr/share/bash-completion/bash_completion
source "$completion"

# What the completion offers after the words given.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _wren_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

# The commands, or a command's options, as its --help lists them (-h,--help counts as --help).
listed() {
  WREN_CLI=$cli "$(dirname "$0")/../../packaging/wren-cli-help" --list "$@" | sort | tr '\n' ' '
}

fail=0
check() {
  if [ "$2" != "$3" ]; then
    echo "$1: completion offers '$2', wren-cli lists '$3'" >&2
    fail=1
  fi
}
commands=$(listed Subcommands:)
check "commands" "$(offers wren-cli '')" "$commands"
check "options" "$(offers wren-cli --)" "$(listed Options:)"
for command in $commands; do
  check "$command options" "$(offers wren-cli "$command" --)" "$(listed Options: "$command")"
done
check "--port" "$(offers wren-cli --port COM1 | tr ' ' '\n' | grep -c COM)" "12"
check "--baud" "$(offers wren-cli --baud '')" "115200 19200 38400 4800 57600 9600 "
exit $fail
