#!/usr/bin/env bash
# `make run`: build `tubes` alone, quietly, then show the effect: in a window
# where there is a display, in this terminal where there is none. With neither,
# record a frame of it and say where the picture is.
#
#   tools/run.sh [BUILD_DIR] [JOBS] [CMAKE_FLAGS]
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
read -r -a flags <<< "${3:-}"

# A build directory of its own is configured without the tests, whose packages
# `make run` does not install; one that `make test` made is used as it is.
quietly() { bash "$(dirname "$0")/quietly.sh" "$@" || exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "make run: configuring $build and building tubes (the first time takes a minute)" >&2
  quietly cmake -S . -B "$build" -DTUBES_TESTS=OFF "${flags[@]}"
fi
MAKEFLAGS=--no-print-directory quietly cmake --build "$build" --target tubes -j "$jobs"

# Which view `tubes` will open, for the hint: a window when DISPLAY or
# WAYLAND_DISPLAY names a display whose socket is there (tubes itself falls back
# to the terminal, and says so, when it does not answer).
window=
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  case $WAYLAND_DISPLAY in
    /*) [ -S "$WAYLAND_DISPLAY" ] && window=1 ;;
    *) [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY" ] && window=1 ;;
  esac
fi
if [ -n "${DISPLAY:-}" ]; then
  if [[ $DISPLAY =~ ^(unix)?:([0-9]+) ]]; then
    [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ] && window=1
  else
    window=1 # over the network (ssh -X): tubes finds out
  fi
fi
terminal=
[ -t 0 ] && [ -t 1 ] && terminal=1

# Said once: how to run it again, and the README's recipes, from here. The
# program is started under that name, so that what it says to run next (F12's
# command for the exact pixels) is written as it works here.
name=./tubes
[ "$build" = build ] || name=$build/tubes
again="./tubes runs it again, as the README's recipes do (make install puts tubes on your PATH)"
if [ -n "$window" ]; then
  echo "tubes: Space ends it; Alt+Enter toggles full screen; F12 saves the picture as shown. $again" >&2
  exec -a "$name" "$build/tubes"
fi
if [ -n "$terminal" ]; then
  echo "tubes: Space ends it. $again" >&2
  exec -a "$name" "$build/tubes" --display terminal
fi
# Frame 60 at 4:3 as a 640x480 window shows it, sharp-scaled: the picture a
# screenshot of the window would be.
out=$build/tubes.png
"$build/tubes" record --frames 60 --scale 2 --output "$out"
echo "tubes: no display and no terminal here: wrote $out, frame 60 at 4:3 (640x480), as a window shows it;" \
  "its exact 320x200 pixels: ./tubes record --frames 60 --output frame.png. $again"
