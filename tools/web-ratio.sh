#!/usr/bin/env bash
# The web page beside the usual way of putting a DOS program on the web: for the
# same wall-clock time in the same headless Chromium, (a) tubes.html, (b)
# TUBES.COM in js-dos (DOSBox compiled to WebAssembly) as js-dos sets itself up,
# and (c) the same with js-dos's 2D canvas renderer in place of WebGL, which a
# machine without a GPU runs in software. Prints for each the bytes the page
# loaded (as served, and gzip-compressed), the time from navigation to the first
# frame with the figure, the CPU seconds of all the browser's processes over
# SECONDS twice (from the navigation, loading and start-up included, and steady,
# from 2 s after it: js-dos spends a good part of its first seconds starting),
# the frames it handed to its canvas, and the ratios; and (d), a page that runs
# an empty requestAnimationFrame loop, whose CPU is taken off the others' to
# give what each costs beyond what any animating page costs.
#
# A measurement, not a test. Both pages come from one HTTP server on 127.0.0.1,
# which counts what it serves; the browser resolves no other host, so nothing
# is fetched from elsewhere (js-dos is given a local pathPrefix and no cloud).
# The npm packages js-dos and emulators are installed into BUILD/web-ratio the
# first time, never into the source tree.
#
# Usage: tools/web-ratio.sh [BUILD] [SECONDS] [WIDTHxHEIGHT]
#        (defaults: build, 10, 800x600: the browser window's size)
#        tools/web-ratio.sh --paused [BUILD] [SECONDS] [QUERY]
# --paused measures instead BUILD/web/inspect.html held paused at QUERY
# (default ?frame=220&op=3240&timing=vlb) against an empty page, each counted
# for SECONDS from the moment it is there and from 2 s later.
# tools/inspector-cost.sh measures the inspector page playing and paused
# against tubes.html, interleaved with the desktop inspector.
# Needs BUILD/web/tubes.html and BUILD/dos/TUBES.COM (make), Chromium, chromedriver,
# python3-selenium (make setup) and npm.
set -euo pipefail

if [ "${1:-}" = --paused ]; then
    build=${2:-build}
    seconds=${3:-10}
    query=${4:-'?frame=220&op=3240&timing=vlb'}
    case $seconds in '' | *[!0-9]* | 0) echo "web-ratio: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2 ;; esac
    [ -e "$build/web/inspect.html" ] || { echo "web-ratio: $build/web/inspect.html is missing (make web)" >&2; exit 1; }
    exec /usr/bin/python3 "$(cd "$(dirname "$0")" && pwd)/web_ratio.py" --paused "$build/web/inspect.html" "$query" "$seconds"
fi

build=${1:-build}
seconds=${2:-10}
size=${3:-800x600}
here=$(cd "$(dirname "$0")" && pwd)
page=$build/web/tubes.html
com=$build/dos/TUBES.COM
work=$build/web-ratio

case $seconds in '' | *[!0-9]* | 0) echo "web-ratio: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2 ;; esac
[[ $size =~ ^[1-9][0-9]{0,4}x[1-9][0-9]{0,4}$ ]] || { echo "web-ratio: WIDTHxHEIGHT must be two whole numbers above 0, as 1920x1080, not '$size'" >&2; exit 2; }
for file in "$page" "$com"; do
    [ -e "$file" ] || { echo "web-ratio: $file is missing (build with 'make' first)" >&2; exit 1; }
done
for tool in npm chromedriver /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "web-ratio: $tool is not installed (make setup)" >&2; exit 1; }
done

mkdir -p "$work"
if [ ! -e "$work/node_modules/js-dos/dist/js-dos.js" ] || [ ! -e "$work/node_modules/emulators/dist/wdosbox.wasm" ]; then
    echo "web-ratio: installing js-dos and emulators into $work" >&2
    npm install --prefix "$work" --no-audit --no-fund --no-save --loglevel=error js-dos emulators >&2
fi

exec /usr/bin/python3 "$here/web_ratio.py" "$page" "$com" "$here/dosbox.conf" "$work" "$seconds" "$size"
