#!/usr/bin/env bash
# `make run`: the effect in a window, or in this terminal when there is no
# display. With neither, record a frame of it and say where the picture is.
set -euo pipefail
build=${1:-build}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then
  echo "tubes: Space ends it; in the window Alt+Enter toggles full screen and F12 saves tubes-NNNN.png" >&2
  exec "$build/tubes"
fi
out=$build/tubes.png
"$build/tubes" record --frames 60 --output "$out"
echo "no display and no terminal here: wrote $out, frame 60 of the effect"
