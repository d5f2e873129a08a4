#!/usr/bin/env bash
# A boot image in QEMU, headless, until its loader reports how the program
# ended, or why it could not start it, on the debug console (port 0xE9). The
# report must match EXPECTED, an extended regular expression for the whole line.
#
# DISK is how QEMU shows the image to the BIOS:
#   floppy (default)    drive 00h, as from a floppy
#   hard-disk           drive 80h, as a BIOS shows a USB stick in hard-disk mode
#   read-error          the hard disk, every read of sector 1 on failing
#   read-error-once     the hard disk, the first read of sector 1 failing
# (QEMU's floppy controller hands out zeros for a sector it cannot read, so
# read errors are shown through its IDE disk.)
#
# Usage: loader_run.sh IMAGE EXPECTED [DISK]
set -euo pipefail

img=$1 expected=$2 disk=${3:-floppy}

source "$(dirname "$0")/lib.sh"
require qemu-system-i386

work=$(mktemp -d)
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT

# QEMU's blkdebug layer fails reads of chosen sectors with EIO.
failing_disk() { # ONCE (on or off)
    cat >"$work/blkdebug.conf" <<CONF
[inject-error]
event = "read_aio"
errno = "5"
sector = "1"
once = "$1"
CONF
    echo "driver=raw,if=ide,snapshot=on,file.driver=blkdebug,file.config=$work/blkdebug.conf,file.image.filename=$img"
}
case $disk in
    floppy) drive=(-drive "file=$img,format=raw,if=floppy,readonly=on" -boot a) ;;
    hard-disk) drive=(-drive "file=$img,format=raw,if=ide,snapshot=on" -boot c) ;;
    read-error) drive=(-drive "$(failing_disk off)" -boot c) ;;
    read-error-once) drive=(-drive "$(failing_disk on)" -boot c) ;;
    *) echo "loader_run.sh: unknown disk $disk" >&2; exit 2 ;;
esac

console() { tr -d '\r' 2>/dev/null <"$work/debugcon.log"; }
# The loader's last words: the exit code, or why it halted.
report() { console | grep -E '^(exit code|Not provided|Cannot read)' | head -1; }
reported() { [ -n "$(report)" ]; }

qemu-system-i386 -accel tcg -display none -vga std -nic none "${drive[@]}" \
    -debugcon "file:$work/debugcon.log" >"$work/qemu.log" 2>&1 &
started_pids+=($!)

if ! wait_until 30 reported; then
    echo "FAIL ($disk): the loader reported nothing; the debug console shows:"
    console | sed 's/^/  /'
    sed 's/^/  qemu: /' "$work/qemu.log"
    exit 1
fi
if ! report | grep -qEx -- "$expected"; then
    echo "FAIL ($disk): the loader reported '$(report)', not '$expected'"
    exit 1
fi
echo "ok ($disk): $(report)"
