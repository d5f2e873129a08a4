#!/usr/bin/env bash
# TUBES.COM end to end in DOSBox, on a private X server (Xvfb), driven by xdotool:
#   1. it starts, and keeps running through Enter, a letter and Escape;
#   2. DOSBox's own screenshots (Ctrl+F5), taken after those keys, each show a
#      figure the emulated PC composes, and the animation moves on between them;
#   3. Space ends it with errorlevel 0, and the BIOS reports text mode 3 again.
# Every wait is bounded; DOSBox and Xvfb are stopped on every way out.
#
# Usage: dosbox_run.sh TUBES.COM VIDMODE.COM DOS_FIGURES DOSBOX.CONF
# TUBES_DOSBOX_CYCLES=N runs at N fixed cycles instead of the shipped setting,
# to measure (the band and frame rate are printed either way).
set -euo pipefail

com=$1 vidmode=$2 figures=$3 conf=$4
SHOTS=4           # screenshots of the running effect
SHOT_GAP=0.7      # seconds between them

source "$(dirname "$0")/lib.sh"
require dosbox Xvfb xdotool

work=$(mktemp -d)
dosbox_pid=
cleanup() {
    stop_started
    keep_or_remove_work TUBES_KEEP_DOSBOX_RUN
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -s "$work/dosbox.log" ] && sed 's/^/  dosbox: /' "$work/dosbox.log" | tail -20
    exit 1
}

# ---- The X server ------------------------------------------------------------------
start_xvfb || exit 1

# ---- Drive C: and the settings ---------------------------------------------------
mkdir -p "$work/c" "$work/captures" "$work/home"
cp "$com" "$work/c/TUBES.COM"
cp "$vidmode" "$work/c/VIDMODE.COM"
# The batch writes TUBES.COM's errorlevel, then the video mode the BIOS reports
# after it, then DONE.TXT last: the test waits for that one.
sed 's/$/\r/' >"$work/c/RUN.BAT" <<'EOF'
@echo off
TUBES.COM
if errorlevel 1 goto failed
echo errorlevel 0 >C:\RESULT.TXT
goto mode
:failed
echo errorlevel not 0 >C:\RESULT.TXT
:mode
VIDMODE.COM
if errorlevel 4 goto other
if not errorlevel 3 goto other
echo mode 3 >C:\MODE.TXT
goto end
:other
echo mode not 3 >C:\MODE.TXT
:end
echo done >C:\DONE.TXT
EOF
{
    echo "[dosbox]"
    echo "captures=$work/captures"
    if [ -n "${TUBES_DOSBOX_CYCLES:-}" ]; then
        echo "[cpu]"
        echo "cycles=fixed ${TUBES_DOSBOX_CYCLES}"
    fi
    echo "[autoexec]"
    echo "mount c \"$work/c\""
    echo "c:"
    echo "RUN.BAT"
} >"$work/run.conf"
grep -E '^(machine|cycles)=' "$conf" | sed 's/^/settings: /'
[ -z "${TUBES_DOSBOX_CYCLES:-}" ] || echo "settings: cycles=fixed $TUBES_DOSBOX_CYCLES, for this run"

# HOME: DOSBox keeps its own settings file there; this run's stay in $work.
HOME="$work/home" SDL_AUDIODRIVER=dummy dosbox -conf "$conf" -conf "$work/run.conf" >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!
started_pids+=("$dosbox_pid")

focus_window dosbox 20 DOSBox

running() { kill -0 "$dosbox_pid" 2>/dev/null; }
capture_count() { find "$work/captures" -name '*.png' | wc -l; }

# A screenshot with DOSBox's capture key. DOSBox names it after the program
# running (tubes_NNN.png) and writes it after the next frame; complete once its
# last chunk, IEND, is there.
last_shot=
png_complete() {
    last_shot=$(find "$work/captures" -name '*.png' -newer "$work/before_shot" | head -1)
    [ -n "$last_shot" ] && [ "$(tail -c 8 "$last_shot" | od -An -tx1 | tr -d ' \n')" = "49454e44ae426082" ]
}
screenshot() { # [SECONDS to wait for it, default 10]
    touch "$work/before_shot"
    sleep 0.05
    xdotool key ctrl+F5
    wait_until "${1:-10}" png_complete
}

# ---- 1. It starts, and other keys do not end it ----------------------------------
# Wait for the effect itself: the first screenshot that DOSBox names after it.
# Until DOSBox has set up its keyboard, the capture key is lost: try again.
started() {
    screenshot 2 || return 1
    case $(basename "$last_shot") in tubes_*) return 0 ;; *) sleep 0.3; return 1 ;; esac
}
wait_until 30 started || fail "TUBES.COM did not start (screenshots: $(ls "$work/captures"))"
rm -f "$work"/captures/*
echo "ok: TUBES.COM started"

for key in Return a Escape; do
    xdotool key "$key"
    sleep 0.3
done
sleep 0.5
running || fail "DOSBox ended after keys other than Space"
[ ! -e "$work/c/RESULT.TXT" ] || fail "TUBES.COM ended after keys other than Space"

# ---- 2. Screenshots against the emulated PC -------------------------------------
shots=()
times=()
for ((i = 0; i < SHOTS; i++)); do
    times+=("$(date +%s.%N)")
    screenshot || fail "DOSBox wrote no screenshot"
    case $(basename "$last_shot") in
        tubes_*) shots+=("$last_shot") ;;
        *) fail "TUBES.COM stopped running after keys other than Space (screenshot $(basename "$last_shot"))" ;;
    esac
    sleep "$SHOT_GAP"
done
echo "ok: still running after Enter, a letter and Escape"

report=$("$figures" "${shots[@]}") || { echo "$report"; fail "a screenshot shows no figure of the emulated PC"; }
echo "$report" | sed "s|$work/captures/||"
mapfile -t frames < <(echo "$report" | sed -n 's/.*: frame \([0-9]*\) of the cycle.*/\1/p')
[ "${#frames[@]}" -eq "$SHOTS" ] || fail "could not read the frames matched"
distinct=$(printf '%s\n' "${frames[@]}" | sort -u | wc -l)
[ "$distinct" -gt 1 ] || fail "every screenshot shows the same frame: the animation does not move"
echo "ok: every screenshot shows a figure the emulated PC composes"

# At the shipped cycles a frame is composed well before the beam reaches the
# bottom: the grey band (colour 0 while composing) ends inside the frame. Were
# it to reach row 199, frames would take longer than one display frame.
if [ -z "${TUBES_DOSBOX_CYCLES:-}" ]; then
    if echo "$report" | grep -q -- '-199$'; then
        fail "at the shipped cycles composing lasts to the bottom of the frame"
    fi
    echo "ok: each frame is composed within one display frame"
fi

# The frame rate, from the frames between the first and last screenshot (the
# cycle is 512 frames, 7.3 s at 70 Hz, longer than the span measured).
advanced=$(((frames[SHOTS - 1] - frames[0] + 512) % 512))
awk -v n="$advanced" -v from="${times[0]}" -v to="${times[$((SHOTS - 1))]}" \
    'BEGIN { printf "measured: %d frames in %.2f s, about %.0f frames a second\n", n, to - from, n / (to - from) }'


# ---- 3. Space ends it ---------------------------------------------------------------
xdotool key space
wait_until 15 test -e "$work/c/DONE.TXT" || fail "TUBES.COM did not end after Space"
grep -q 'errorlevel 0' "$work/c/RESULT.TXT" || fail "TUBES.COM ended with $(cat "$work/c/RESULT.TXT")"
echo "ok: Space ends it with errorlevel 0"
grep -q 'mode 3' "$work/c/MODE.TXT" || fail "after TUBES.COM the BIOS reports $(cat "$work/c/MODE.TXT")"
screenshot || fail "DOSBox wrote no screenshot"
size=$(od -An -tu1 -j16 -N8 "$last_shot" | awk '{ print ($1 * 16777216 + $2 * 65536 + $3 * 256 + $4) "x" ($5 * 16777216 + $6 * 65536 + $7 * 256 + $8) }')
[ "$size" = 720x400 ] || fail "the screen after exit is $size, not the 720x400 of 80x25 text"
echo "ok: text mode 3 is back"

xdotool type exit
xdotool key Return
wait_until 10 bash -c "! kill -0 $dosbox_pid 2>/dev/null" || echo "note: DOSBox did not quit by itself; stopped"
echo "PASS"
