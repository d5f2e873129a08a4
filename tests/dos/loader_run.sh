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
#   damaged             the floppy, with one byte of TUBES.COM's sectors changed
#   short               the hard disk, the image cut short within TUBES.COM's
#                       sectors: the BIOS fails the read
#   short-floppy        the same image as a floppy
# (QEMU's floppy controller hands out zeros for a sector it cannot read, so
# read errors are shown through its IDE disk; on the floppy, the sum of the
# program's sectors catches the zeros.)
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
# A copy of the image, damaged: one byte of TUBES.COM's sectors (1 to 12)
# changed, or the file cut off in the middle of them.
altered() { # damaged or short
    cp "$img" "$work/altered.img"
    case $1 in
        damaged) printf '\x5a' | dd of="$work/altered.img" bs=1 seek=$((512 + 3000)) conv=notrunc status=none ;;
        short) truncate -s $((512 * 7)) "$work/altered.img" ;;
    esac
    echo "$work/altered.img"
}
case $disk in
    floppy) drive=(-drive "file=$img,format=raw,if=floppy,readonly=on" -boot a) ;;
    hard-disk) drive=(-drive "file=$img,format=raw,if=ide,snapshot=on" -boot c) ;;
    read-error) drive=(-drive "$(failing_disk off)" -boot c) ;;
    read-error-once) drive=(-drive "$(failing_disk on)" -boot c) ;;
    damaged) drive=(-drive "file=$(altered damaged),format=raw,if=floppy,readonly=on" -boot a) ;;
    short) drive=(-drive "file=$(altered short),format=raw,if=ide,snapshot=on" -boot c) ;;
    short-floppy) drive=(-drive "file=$(altered short),format=raw,if=floppy,readonly=on" -boot a) ;;
    *) echo "loader_run.sh: unknown disk $disk" >&2; exit 2 ;;
esac

console() { tr -d '\r' 2>/dev/null <"$work/debugcon.log"; }
# The lines of the debug console that are complete: the loader writes a
# character at a time, and a poll can come in the middle of a line.
complete_lines() {
    local text
    text=$(console; echo .)
    text=${text%.}
    case $text in
        *$'\n') printf '%s' "$text" ;;
        *) printf '%s\n' "$text" | sed '$d' ;;
    esac
}
# The loader's last words: the exit code, or why it halted.
report() { complete_lines | grep -E '^(exit code|Not provided|Cannot read|TUBES.COM is damaged)' | head -1; }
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
