#!/usr/bin/env bash
# Runs a command with its output held back: nothing on success but its
# warnings, everything, in full, on failure (with its exit status). What
# `make run` and `make deb` build with, so that they say only what matters.
#
#   tools/quietly.sh COMMAND [ARG...]
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" > "$log" 2>&1
status=$?
if [ "$status" -ne 0 ] || grep -q 'warning:' "$log"; then
  cat "$log" >&2
fi
exit "$status"
