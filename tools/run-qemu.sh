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
exec qemu-system-i386 -display gtk -vga std,retrace=precise -nic none \
    -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
    -debugcon stdio -name tubes.img
