#!/usr/bin/env bash
# CI's check of the package on its fresh machine: install the .deb that
# `make deb` built as a user would, use it, and remove it again.
#
#   tools/package-check.sh build-release/tubes_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Debian's own checks first: no error and no warning (lintian's notes, "I:",
# are advice, and are shown).
lint=0
report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || lint=$?
grep -v '^running with root privileges' <<< "$report" || true
[ "$lint" -eq 0 ] || { echo "package-check: lintian finds errors or warnings in $(basename "$deb")" >&2; exit 1; }

"${sudo[@]}" apt-get install -y -q "$deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(dpkg-deb -f "$deb" Version)
test "$(/usr/bin/tubes --version)" = "tubes $version"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tubes record --frames 60 --output tubes.png < /dev/null)
file "$work/tubes.png" | grep -q 'PNG image data, 320 x 200'
# WebM needs the video module, from the package's library folder.
(cd "$work" && /usr/bin/tubes record --frames 10 --output tubes.webm < /dev/null)
test -s "$work/tubes.webm"
# A GIF goes through the video module, found where the package put it.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tubes record --frames 20 --output tubes.gif < /dev/null)
file "$work/tubes.gif" | grep -q 'GIF image data'
test -s /usr/share/tubes/tubes.img
man -w tubes
test -s /usr/share/tubes/TUBES.COM
# DOSBox's settings for TUBES.COM, as the source has them.
cmp /usr/share/tubes/dosbox.conf "$(dirname "$0")/dosbox.conf"
# The inspector page beside the web page, where the web page looks for it.
if [ -e /usr/share/tubes/tubes.html ]; then test -s /usr/share/tubes/inspect.html; fi
# Every page and picture the installed README and its pages link to is installed beside them.
for page in /usr/share/doc/tubes/README.md /usr/share/doc/tubes/docs/*.md; do
  { grep -o '](\([^)#:]*\)' "$page" || true; } | sed 's/^](//' | while read -r target; do
    [ -z "$target" ] || test -e "$(dirname "$page")/$target" || { echo "package-check: $page links to $target, not installed" >&2; exit 1; }
  done
done
"${sudo[@]}" apt-get purge -y -q tubes
# Purged, dpkg no longer knows the package; removed only, it would list it with
# no files ("does not contain any files").
test ! -e /usr/bin/tubes && test ! -e /usr/share/tubes && ! dpkg-query -W tubes > /dev/null 2>&1
# The README's next step, `make install` (staged here), after `make deb`: the
# program finds its module where it was put, and `make uninstall` takes every
# file away again.
source_dir=$(dirname "$0")/..
stage=$work/stage
make -C "$source_dir" --no-print-directory install DESTDIR="$stage" > /dev/null
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$stage/usr/local/bin/tubes" record --frames 20 --output staged.gif < /dev/null)
file "$work/staged.gif" | grep -q 'GIF image data'
make -C "$source_dir" --no-print-directory uninstall DESTDIR="$stage" > /dev/null
left=$(find "$stage" -type f)
[ -z "$left" ] || { echo "package-check: make uninstall left $left" >&2; exit 1; }
echo "package-check: $(basename "$deb") installed, used and removed; make install and uninstall, staged, as well"
