#!/usr/bin/env bash
# A boot image in QEMU, headless, until its loader reports how the program
# ended on the debug console (port 0xE9): that report must be EXPECTED.
# Usage: loader_run.sh IMAGE EXPECTED
set -euo pipefail

img=$1 expected=$2

source "$(dirname "$0")/lib.sh"
require qemu-system-i386

work=$(mktemp -d)
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT

console() { tr -d '\r' 2>/dev/null <"$work/debugcon.log"; }
# The loader's last words: the exit code, or why it halted.
report() { console | grep -E '^(exit code|Not provided|Cannot read)' | head -1; }
reported() { [ -n "$(report)" ]; }

qemu-system-i386 -accel tcg -display none -vga std -nic none \
    -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
    -debugcon "file:$work/debugcon.log" >"$work/qemu.log" 2>&1 &
started_pids+=($!)

if ! wait_until 30 reported; then
    echo "FAIL: the loader reported nothing; the debug console shows:"
    console | sed 's/^/  /'
    sed 's/^/  qemu: /' "$work/qemu.log"
    exit 1
fi
if [ "$(report)" != "$expected" ]; then
    echo "FAIL: the loader reported '$(report)', not '$expected'"
    exit 1
fi
echo "ok: $(report)"
