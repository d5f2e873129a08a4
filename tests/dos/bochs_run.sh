#!/usr/bin/env bash
# tubes.img booted in Bochs, under a private X server (Xvfb), driven by xdotool:
#   1. it boots: the loader writes "starting TUBES.COM" to port 0xE9, which
#      Bochs's port E9 hack copies to its standard output;
#   2. keys other than Space (Enter, a letter, Escape) leave it running: the
#      program reads each key's code from the keyboard controller and goes on
#      polling it, as Bochs's keyboard log shows;
#   3. Space ends it, and "exit code 0" appears on port 0xE9.
# A smoke test: Bochs redraws its window in tiles and from its own copy of the
# start address, so its screen is not compared with the emulated PC's figures.
#
# Usage: bochs_run.sh TUBES.IMG
set -euo pipefail

img=$1
BIOS=/usr/share/bochs/BIOS-bochs-latest     # bochsbios
VGA_BIOS=/usr/share/vgabios/vgabios.bin      # vgabios
POLLS_AFTER_KEYS=35                          # half a second of frames at 70 Hz

source "$(dirname "$0")/lib.sh"
require bochs Xvfb xdotool
for f in "$BIOS" "$VGA_BIOS"; do
    [ -f "$f" ] || { echo "FAIL: $f is missing (make setup installs bochsbios and vgabios)"; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    stop_started
    keep_or_remove_work TUBES_KEEP_BOCHS_RUN
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -s "$work/bochs.out" ] && console | sed 's/^/  port E9: /' | tail -10
    [ -s "$work/bochs.log" ] && grep -v 'd\[' "$work/bochs.log" | sed 's/^/  bochs: /' | tail -20
    exit 1
}

# What reached port 0xE9, carriage returns dropped: the lines of Bochs's
# standard output that are not its own banner or debugger.
console() { tr -d '\r' 2>/dev/null <"$work/bochs.out"; }
console_has() { console | grep -qx -- "$1"; }

start_xvfb || exit 1

# The keyboard's debug messages show each code queued and each read of port
# 0x60 by the program. Panics end Bochs instead of asking what to do.
cat >"$work/bochsrc" <<CONF
megs: 16
romimage: file=$BIOS
vgaromimage: file=$VGA_BIOS
floppya: 1_44="$img", status=inserted
boot: floppy
port_e9_hack: enabled=1
display_library: x
mouse: enabled=0
speaker: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
debug: action=ignore, keyboard=report
CONF
# Debian's Bochs has its debugger built in, which stops before the first
# instruction: continue.
echo c >"$work/debugger.rc"
bochs -q -f "$work/bochsrc" -rc "$work/debugger.rc" </dev/null >"$work/bochs.out" 2>"$work/bochs.err" &
bochs_pid=$!
started_pids+=("$bochs_pid")
running() { kill -0 "$bochs_pid" 2>/dev/null; }

# ---- 1. It boots ----------------------------------------------------------------
wait_until 30 console_has "starting TUBES.COM" || fail "the loader did not start TUBES.COM"
echo "ok: the loader started TUBES.COM"

focus_window bochs 10 Bochs

# ---- 2. Other keys leave it running ----------------------------------------------
# Scan code set 1 break codes: Escape, released last, is 0x81.
xdotool key Return a Escape
read_escape() { grep -q 'READ(60) = 81' "$work/bochs.log"; }
wait_until 20 read_escape || fail "the program did not read Escape from the keyboard controller"
polls_since_escape() {
    [ "$(sed -n '/READ(60) = 81/,$p' "$work/bochs.log" | grep -c 'read from port 60h')" -ge "$POLLS_AFTER_KEYS" ]
}
wait_until 20 polls_since_escape || fail "the program stopped polling the keyboard after keys other than Space"
running || fail "Bochs ended after keys other than Space"
! console | grep -q '^exit code' || fail "TUBES.COM ended after keys other than Space"
echo "ok: still running after Enter, a letter and Escape"

# ---- 3. Space ends it ------------------------------------------------------------
xdotool key space
ended() { console | grep -q '^exit code'; }
wait_until 20 ended || fail "TUBES.COM did not end after Space"
console_has "exit code 0" || fail "TUBES.COM ended with $(console | grep '^exit code')"
echo "ok: Space ends it; port E9 shows exit code 0"
echo "PASS"
