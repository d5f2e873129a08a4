#!/usr/bin/env bash
# Lays out the project's C++ sources (.c, .cpp, .hpp) by .clang-format, or,
# with --check, lists those whose layout differs from it and fails. The
# sources are those git knows of, tracked or new and not ignored; outside a
# checkout, those found outside the build folders. The assembly (.S) is not
# C++ and is left as it is.
#
#   tools/format.sh [--check]        CLANG_FORMAT: the formatter (clang-format-14)
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format-14}
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
command -v "$formatter" > /dev/null || { echo "format: $formatter not found (make setup installs it)" >&2; exit 1; }

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' '*.hpp' |
                       while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
else
  mapfile -t files < <(find . \( -type d \( -name 'build*' -o -name .git \) \) -prune -o \
                              -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.hpp' \) -print |
                       sed 's|^\./||' | sort)
fi

if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 "$formatter" -i --style=file
  echo "format: ${#files[@]} files laid out"
  exit 0
fi

laid_out=$(mktemp)
trap 'rm -f "$laid_out"' EXIT
changed=0
for f in "${files[@]}"; do
  "$formatter" --style=file "$f" > "$laid_out"
  if ! cmp -s "$f" "$laid_out"; then
    echo "$f"
    changed=$((changed + 1))
  fi
done
if [ $changed -gt 0 ]; then
  echo "format-check: $changed of ${#files[@]} files would change; \`make format\` lays them out" >&2
  exit 1
fi
echo "format-check: all ${#files[@]} files as .clang-format lays them out"
