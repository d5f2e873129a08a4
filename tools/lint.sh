#!/usr/bin/env bash
# Lints the tree in each of its languages, each by its own tool and settings,
# and fails if any of them finds something:
#
#   shell        shellcheck (.shellcheckrc): tools/*.sh, the tests' scripts, .ci/run
#   Python       flake8 (.flake8) and black --check (pyproject.toml)
#   JavaScript   ESLint (tools/lint/eslint.config.mjs) and Prettier --check
#                (.prettierrc.json): the two pages' scripts and their unpacker; both pinned in
#                tools/lint/package-lock.json and installed there by tools/setup.sh
#   C++          clang-tidy (.clang-tidy) over BUILD/compile_commands.json, the
#                Linux build's sources (the effect's among them)
#
#   tools/lint.sh [BUILD [JOBS]]      BUILD: a configured build folder (build)
#
# The files are those git knows of, tracked or new and not ignored.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
jobs=${2:-$(nproc)}

for tool in shellcheck flake8 black run-clang-tidy-14 node; do
  command -v "$tool" > /dev/null || { echo "lint: $tool not found (tools/setup.sh lint installs it)" >&2; exit 1; }
done
bin=tools/lint/node_modules/.bin
{ [ -x $bin/eslint ] && [ -x $bin/prettier ]; } ||
  { echo "lint: ESLint and Prettier are not in tools/lint/node_modules (tools/setup.sh lint installs them)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] ||
  { echo "lint: no $build/compile_commands.json (configure the build first: make configure)" >&2; exit 1; }

files() {
  git ls-files --cached --others --exclude-standard -- "$@" |
    while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done
}
mapfile -t shell < <(files '*.sh' .ci/run)
mapfile -t python < <(files '*.py')
scripts=(web/page.js inspect_web/inspect.js tools/page/unpack.js tools/lint/eslint.config.mjs)

failed=()
step() {
  local name=$1
  shift
  if "$@"; then
    echo "lint: $name clean"
  else
    failed+=("$name")
  fi
}
step "shellcheck (${#shell[@]} scripts)" shellcheck "${shell[@]}"
step "flake8 (${#python[@]} files)" flake8 "${python[@]}"
step "black" black --quiet --check "${python[@]}"
step "ESLint (${#scripts[@]} scripts)" $bin/eslint --config tools/lint/eslint.config.mjs "${scripts[@]}"
step "Prettier" $bin/prettier --log-level warn --check "${scripts[@]}"

# clang-tidy: the project's sources and headers, not the build's generated
# files nor the system's. Its own chatter (how many warnings it generated and
# hid in system headers) is left out; what it finds is kept whole.
tidy() {
  local log status=0
  log=$(mktemp)
  # A release build compiles pc/ and the effect for link-time optimisation,
  # whose -fno-fat-lto-objects clang does not know: under -Werror (CI's build)
  # that warning would stop every file of those two libraries.
  run-clang-tidy-14 -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-ignored-optimization-argument -header-filter="^$root/([^b]|b[^u])" \
    "^$root/([^b]|b[^u])" > "$log" 2>&1 || status=$?
  grep -Ev '^([0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings|Use -header-filter|clang-tidy-14 |Running clang-tidy|Enabled checks|$)' "$log" || true
  rm -f "$log"
  return $status
}
step "clang-tidy ($(grep -c '"file":' "$build/compile_commands.json") files)" tidy

if [ ${#failed[@]} -gt 0 ]; then
  printf 'lint: findings from %s\n' "${failed[@]}" >&2
  exit 1
fi
