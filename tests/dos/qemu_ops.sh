#!/usr/bin/env bash
# TUBES.COM's port writes in QEMU, for bus_ops.py to hold against the
# recorder's: tubes.img booted headless under the std VGA with its port trace
# (vga_std_write_io, every byte written to a VGA port, in order) into
# OUT_DIR/trace.log, until the trace holds FRAMES page flips and more.
#
# Usage: qemu_ops.sh TUBES.IMG OUT_DIR FRAMES
set -euo pipefail

img=$1 out=$2 frames=$3
BIOS_FLIPS=16   # the BIOS writes the CRTC's index 0x0C too, a few times, as it sets modes

source "$(dirname "$0")/lib.sh"
require qemu-system-i386

mkdir -p "$out"
rm -f "$out/trace.log"
work=$(mktemp -d)
cleanup() {
    stop_started
    keep_or_remove_work TUBES_KEEP_QEMU_OPS
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -s "$work/qemu.log" ] && sed 's/^/  qemu: /' "$work/qemu.log" | tail -20
    exit 1
}

# retrace=precise: the retrace bit follows QEMU's 70 Hz beam, so the program
# runs frame by frame as on a VGA (without it the bit flips on every read).
qemu-system-i386 -accel tcg -display none -vga std,retrace=precise -nic none \
    -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
    -debugcon "file:$work/debugcon.log" \
    -trace "vga_std_write_io,file=$out/trace.log" >"$work/qemu.log" 2>&1 &
started_pids+=($!)

flips() {
    [ -f "$out/trace.log" ] || { echo 0; return; }
    grep -c 'vga_std_write_io addr 0x3d4, val 0xc$' "$out/trace.log" || true
}
enough() { [ "$(flips)" -ge $((frames + BIOS_FLIPS)) ]; }
# QEMU runs the effect at 70 frames a second: a second or two once booted.
wait_until 120 enough || fail "the trace holds $(flips) page flips after 120 s, $((frames + BIOS_FLIPS)) wanted"
# QEMU writes out what its trace holds as it ends.
stop_started
grep -q 'starting TUBES.COM' "$work/debugcon.log" || fail "the loader did not start TUBES.COM"
echo "ok: QEMU's trace holds $(flips) writes of the CRTC's index 0x0C, $(wc -l <"$out/trace.log") port writes"
