#!/usr/bin/env bash
# A 200-frame recording under valgrind's memcheck: any invalid access, use of an
# uninitialised value or leak fails it. `make valgrind`, and the end of `make sanitize`.
set -euo pipefail
build=${1:-build}
program=$build/tubes
[ -x "$program" ] || { echo "valgrind.sh: $program is not built" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind.sh: valgrind is not installed (make setup)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for output in tubes.apng tubes.png; do
  echo "valgrind: tubes record --frames 200 --output $output"
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$program" record --frames 200 --output "$out/$output" --keys 100:1c,101:9c
  [ -s "$out/$output" ] || { echo "valgrind.sh: $output was not written" >&2; exit 1; }
done
echo "valgrind: clean"
