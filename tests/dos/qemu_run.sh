#!/usr/bin/env bash
# tubes.img end to end in QEMU, headless, driven through its machine monitor (QMP):
#   1. it boots: the loader writes "starting TUBES.COM" to the debug console,
#      and the screen changes to mode 0x0D;
#   2. keys other than Space (Enter, a letter, Escape) leave it running;
#   3. of about ten screendumps taken after them, those with a black background
#      each show a figure the emulated PC composes, at least three of them and
#      at least two different ones;
#   4. Space ends it, the loader writes "exit code 0" to the debug console, and
#      the screen is in text mode again;
#   5. a key then restarts the machine, which boots the image again.
# QEMU's VGA follows its own 70 Hz beam for the retrace bit only with
# retrace=precise; without it the bit flips on every read of port 0x3DA.
#
# Usage: qemu_run.sh TUBES.IMG DOS_FIGURES VGA   (VGA: std or cirrus)
set -euo pipefail

img=$1 figures=$2 vga=$3
DUMPS=10           # screendumps of the running effect, a round
ROUNDS=4           # rounds at most, while too few have a black background
MIN_COMPARED=3     # of them with a black background, at least
MIN_DISTINCT=2     # and showing at least this many different frames

source "$(dirname "$0")/lib.sh"
require qemu-system-i386 socat

work=$(mktemp -d)
cleanup() {
    [ -z "${qmp_in:-}" ] || exec {qmp_in}>&-
    stop_started
    keep_or_remove_work TUBES_KEEP_QEMU_RUN
}
trap cleanup EXIT

fail() {
    echo "FAIL ($vga): $*"
    [ -s "$work/debugcon.log" ] && console | sed 's/^/  debug console: /'
    [ -s "$work/qemu.log" ] && sed 's/^/  qemu: /' "$work/qemu.log" | tail -20
    exit 1
}

# The debug console's text, carriage returns dropped.
console() { tr -d '\r' 2>/dev/null <"$work/debugcon.log"; }
console_has() { console | grep -qx -- "$1"; }

# ---- QEMU -----------------------------------------------------------------------
# The floppy read-only: the loader never writes, and the image is shared by
# the runs of both VGA models.
qemu-system-i386 -accel tcg -display none -vga "$vga,retrace=precise" -nic none \
    -drive "file=$img,format=raw,if=floppy,readonly=on" -boot a \
    -qmp "unix:$work/qmp.sock,server=on,wait=off" \
    -debugcon "file:$work/debugcon.log" >"$work/qemu.log" 2>&1 &
qemu_pid=$!
started_pids+=("$qemu_pid")

# ---- The monitor ----------------------------------------------------------------
# socat keeps one connection open for the whole run; the socket appears a
# moment after QEMU starts, so it retries the connection until then.
mkfifo "$work/qmp.in"
socat -t 30 - "UNIX-CONNECT:$work/qmp.sock,retry=100,interval=0.1" <"$work/qmp.in" >"$work/qmp.out" 2>"$work/socat.log" &
started_pids+=($!)
exec {qmp_in}>"$work/qmp.in"
replies=0
# qmp JSON: sends one command and waits for its reply (events in between are
# skipped); fails on an error reply.
qmp() {
    echo "$1" >&"$qmp_in"
    replies=$((replies + 1))
    wait_until 20 reply_arrived || fail "no reply from QEMU's monitor to $1"
    local reply
    reply=$(grep -E '^\{"(return|error)"' "$work/qmp.out" | sed -n "${replies}p")
    case $reply in '{"return"'*) ;; *) fail "QEMU's monitor answered $1 with $reply" ;; esac
}
reply_arrived() { [ "$(grep -cE '^\{"(return|error)"' "$work/qmp.out")" -ge "$replies" ]; }
wait_until 20 grep -q '"QMP"' "$work/qmp.out" || fail "no greeting from QEMU's monitor: $(cat "$work/socat.log")"
qmp '{"execute": "qmp_capabilities"}'

dump_count=0
last_dump=
# The machine stands still while QEMU draws the dump: QEMU draws it in its
# main thread from the VGA's memory and palette as they are, while the CPU
# runs on in its own, and on a loaded host the effect could compose the next
# frame into rows not yet drawn, under the palette of the moment before.
screendump() {
    dump_count=$((dump_count + 1))
    last_dump=$work/dump$(printf %02d "$dump_count").png
    qmp '{"execute": "stop"}'
    qmp "{\"execute\": \"screendump\", \"arguments\": {\"filename\": \"$last_dump\", \"format\": \"png\"}}"
    qmp '{"execute": "cont"}'
}
# Width x height of the last screendump, from the PNG header.
dump_size() {
    od -An -tu1 -j16 -N8 "$last_dump" |
        awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }'
}
send_key() { qmp "{\"execute\": \"send-key\", \"arguments\": {\"keys\": [{\"type\": \"qcode\", \"data\": \"$1\"}]}}"; }

# ---- 1. It boots ----------------------------------------------------------------
wait_until 30 console_has "starting TUBES.COM" || fail "the loader did not start TUBES.COM"
# Mode 0x0D: 320 x 200, which QEMU's screendump doubles to 640 x 400.
in_mode_0d() {
    screendump
    [ "$(dump_size)" = 640x400 ]
}
wait_until 20 in_mode_0d || fail "the screen did not change to mode 0x0D (the last screendump is $(dump_size))"
echo "ok ($vga): the loader started TUBES.COM, and the screen is in mode 0x0D"

# ---- 2. Other keys leave it running ----------------------------------------------
for key in ret a esc; do
    send_key "$key"
done

# ---- 3. Screendumps against the emulated PC's figures ----------------------------
# A dump taken while a page is composed is grey; on a loaded host QEMU's CPU
# composes more slowly against its beam, so more are. Dumps come in rounds of
# DUMPS until enough black ones show enough different frames, at most ROUNDS.
dumps=()
for ((round = 1; round <= ROUNDS; round++)); do
    for ((i = 0; i < DUMPS; i++)); do
        screendump
        dumps+=("$last_dump")
    done
    kill -0 "$qemu_pid" 2>/dev/null || fail "QEMU ended after keys other than Space"
    ! console | grep -q '^exit code' || fail "TUBES.COM ended after keys other than Space"
    report=$("$figures" --skip-composing "${dumps[@]}") || { echo "$report"; fail "a screendump with a black background shows no figure of the emulated PC"; }
    mapfile -t frames < <(echo "$report" | sed -n 's/.*: frame \([0-9]*\) of the cycle.*/\1/p')
    distinct=$(printf '%s\n' "${frames[@]}" | sort -u | wc -l)
    [ "${#frames[@]}" -ge "$MIN_COMPARED" ] && [ "$distinct" -ge "$MIN_DISTINCT" ] && break
done
echo "$report" | sed "s|$work/||"
[ "${#frames[@]}" -ge "$MIN_COMPARED" ] ||
    fail "only ${#frames[@]} of ${#dumps[@]} screendumps have a black background; at least $MIN_COMPARED wanted"
[ "$distinct" -ge "$MIN_DISTINCT" ] || fail "every compared screendump shows the same frame: the animation does not move"
echo "ok ($vga): still running after Enter, a letter and Escape;" \
    "${#frames[@]} screendumps with a black background show $distinct different figures of the emulated PC"

# ---- 4. Space ends it ------------------------------------------------------------
send_key spc
ended() { console | grep -q '^exit code'; }
wait_until 20 ended || fail "TUBES.COM did not end after Space"
console_has "exit code 0" || fail "TUBES.COM ended with $(console | grep '^exit code')"
echo "ok ($vga): Space ends it; the debug console shows exit code 0"
screendump
[ "$(dump_size)" = 720x400 ] || fail "the screen after exit is $(dump_size), not the 720x400 of 80x25 text"
echo "ok ($vga): text mode is back"

# ---- 5. A key restarts the machine, and it boots again -----------------------------
send_key ret
booted_twice() { [ "$(console | grep -cx 'starting TUBES.COM')" -ge 2 ]; }
wait_until 30 booted_twice || fail "a key after the exit code did not restart the machine"
echo "ok ($vga): a key restarts it, and the loader starts TUBES.COM again"
echo "PASS"
