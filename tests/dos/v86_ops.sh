#!/usr/bin/env bash
# TUBES.COM's bus operations in v86, for bus_ops.py to hold against the
# recorder's: tubes.img booted under node with v86's port handlers and its
# VGA's memory handlers wrapped (tests/dos/v86/ops.mjs), every operation from
# the program's start on logged into OUT_DIR/ops.log, until it has flipped its
# pages FRAMES times and more.
#
# Usage: v86_ops.sh TUBES.IMG OUT_DIR FRAMES
set -euo pipefail

img=$1 out=$2 frames=$3
BIOS_FLIPS=16   # the VGA BIOS writes the CRTC's index 0x0C too, as it sets the mode
BIOS=/usr/share/seabios/bios.bin          # seabios
VGA_BIOS=/usr/share/vgabios/vgabios.bin   # vgabios
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
require node
for f in "$BIOS" "$VGA_BIOS"; do
    [ -f "$f" ] || { echo "FAIL: $f is missing (tools/setup.sh boot installs seabios and vgabios)"; exit 1; }
done
[ -f "$here/v86/node_modules/v86/package.json" ] ||
    { echo "FAIL: v86 is not installed in tests/dos/v86 (tools/setup.sh boot installs it)"; exit 1; }

mkdir -p "$out"
rm -f "$out/ops.log"
exec node "$here/v86/ops.mjs" "$img" "$BIOS" "$VGA_BIOS" "$out/ops.log" $((frames + BIOS_FLIPS))
