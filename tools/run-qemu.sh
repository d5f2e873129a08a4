#!/usr/bin/env bash
# `make run-qemu`: tubes.img booted in a QEMU window, with no DOS. Space ends
# the effect; the loader then shows the exit code and restarts on a key.
# The debug console (port 0xE9) is copied to this terminal.
set -euo pipefail
build=${1:-build}
img=$build/dos/tubes.img

if [ ! -f "$img" ]; then
    echo "run-qemu: $img not found; build it with make image" >&2
    exit 1
fi
if ! command -v qemu-system-i386 >/dev/null; then
    echo "run-qemu: qemu-system-i386 is not installed; make setup installs it" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-qemu: no display for the QEMU window (DISPLAY is not set)." >&2
    echo "run-qemu: make test boots $img in QEMU headless; to look at it, run this where there is a display." >&2
    exit 1
fi

# retrace=precise: without it QEMU's VGA flips the retrace bit of port 0x3DA
# on every read, and the effect would not be paced by the display.
# QEMU shows mode 0x0D's 640x400 lines in a window of that shape, 16:10, and has
# no setting for the monitor's 4:3; its GTK window with zoom-to-fit stretches
# the picture to whatever size the window is given, so the window is made 4:3
# (640x480) once it is up, by xdotool where it is installed.
qemu-system-i386 -display gtk,zoom-to-fit=on,show-menubar=off -vga std,retrace=precise -nic none \
    -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
    -debugcon stdio -name tubes.img &
qemu=$!
trap 'kill "$qemu" 2>/dev/null || true' INT TERM
if command -v xdotool >/dev/null; then
    for _ in $(seq 50); do
        window=$(xdotool search --name '^QEMU \(tubes\.img\)' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -n "${window:-}" ]; then
        xdotool windowsize "$window" 640 480 || true
    else
        echo "run-qemu: the QEMU window did not appear; it stays at QEMU's own size" >&2
    fi
else
    echo "run-qemu: without xdotool the window stays at QEMU's 640x400 (16:10); drag it to 4:3" >&2
fi
wait "$qemu"
