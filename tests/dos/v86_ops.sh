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
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
require_v86

mkdir -p "$out"
rm -f "$out/ops.log"
exec node "$here/v86/ops.mjs" "$img" "$BIOS" "$VGA_BIOS" "$out/ops.log" $((frames + BIOS_FLIPS))
