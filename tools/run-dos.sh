#!/usr/bin/env bash
# `make run-dos`: TUBES.COM in a DOSBox window, with the project's DOSBox
# settings (tools/dosbox.conf). Space ends the effect, and DOSBox with it.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
com=$build/dos/TUBES.COM

if [ ! -f "$com" ]; then
    echo "run-dos: $com not found; build it with make" >&2
    exit 1
fi
if ! command -v dosbox >/dev/null; then
    echo "run-dos: dosbox is not installed; make setup installs it" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-dos: no display for the DOSBox window (DISPLAY is not set)" >&2
    exit 1
fi

# DOSBox mounts the program's folder as drive C:, runs it, and with -exit
# quits when it ends. Ctrl+F5 saves a screenshot in ./capture. The settings ask
# for no sound, but SDL opens an audio device all the same, and ALSA reports on
# the terminal every device it cannot find: SDL's dummy audio driver opens none.
SDL_AUDIODRIVER=dummy exec dosbox -conf "$here/dosbox.conf" -exit "$com"
