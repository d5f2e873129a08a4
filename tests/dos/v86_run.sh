#!/usr/bin/env bash
# tubes.img booted in v86 under node (tests/dos/v86/boot.mjs), with Debian's
# SeaBIOS and VGA BIOS: it boots, keys other than Space leave it running, the
# pictures it shows with a black background each show a figure the emulated
# PC composes (at least three of them, at least two different ones), and
# Space ends it with "exit code 0" on port 0xE9.
# With DISK damaged (one byte of TUBES.COM's sectors changed) or short (the
# image cut off within them), a copy of the image so altered: the loader must
# say "TUBES.COM is damaged" (v86's floppy hands back a short image's missing
# sectors without an error).
# v86 draws the whole screen at once with the DAC of one moment, as QEMU does:
# it has no beam, so a picture shows the background black or grey all over,
# never the band.
#
# Usage: v86_run.sh TUBES.IMG DOS_FIGURES [DISK]
set -euo pipefail

img=$1 figures=$2 disk=${3:-}
SHOTS=30
MIN_COMPARED=3
MIN_DISTINCT=2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
require_v86

work=$(mktemp -d)
cleanup() {
    stop_started
    keep_or_remove_work TUBES_KEEP_V86_RUN
}
trap cleanup EXIT

if [ -n "$disk" ]; then
    cp "$img" "$work/altered.img"
    case $disk in
        damaged) printf '\x5a' | dd of="$work/altered.img" bs=1 seek=$((512 + 3000)) conv=notrunc status=none ;;
        short) truncate -s $((512 * 7)) "$work/altered.img" ;;
        *) echo "v86_run.sh: unknown disk $disk" >&2; exit 2 ;;
    esac
    out=$(node "$here/v86/boot.mjs" "$work/altered.img" "$BIOS" "$VGA_BIOS" "$work" 0) || { echo "$out"; exit 1; }
    [ "$out" = "report: TUBES.COM is damaged. Halted." ] || { echo "FAIL ($disk): the loader reported '${out#report: }'"; exit 1; }
    echo "ok ($disk): ${out#report: }"
    exit 0
fi

node "$here/v86/boot.mjs" "$img" "$BIOS" "$VGA_BIOS" "$work" "$SHOTS" &
started_pids+=($!)
status=0
wait "${started_pids[-1]}" || status=$?
started_pids=()
[ "$status" -eq 0 ] || { echo "FAIL: v86 run ended with status $status"; exit 1; }

report=$("$figures" --skip-composing "$work"/shot*.png) || {
    echo "$report" | sed "s|$work/||"
    echo "FAIL: a picture with a black background shows no figure of the emulated PC"
    exit 1
}
echo "$report" | sed "s|$work/||"
mapfile -t frames < <(echo "$report" | sed -n 's/.*: frame \([0-9]*\) of the cycle.*/\1/p')
distinct=$(printf '%s\n' "${frames[@]}" | sort -u | wc -l)
[ "${#frames[@]}" -ge "$MIN_COMPARED" ] ||
    { echo "FAIL: only ${#frames[@]} of $SHOTS pictures have a black background; at least $MIN_COMPARED wanted"; exit 1; }
[ "$distinct" -ge "$MIN_DISTINCT" ] ||
    { echo "FAIL: every compared picture shows the same frame: the animation does not move"; exit 1; }
echo "ok: ${#frames[@]} pictures with a black background show $distinct different figures of the emulated PC"
echo "PASS"
