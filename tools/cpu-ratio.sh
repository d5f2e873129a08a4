#!/usr/bin/env bash
# What it costs to watch the effect: the `tubes` window and DOSBox showing
# TUBES.COM, each for the same wall-clock time on its own private X server
# (Xvfb), one after the other. Prints the CPU seconds each process used (user +
# system, all its threads), the X server's beside it (both draw through X), the
# share of one core, the ratio of DOSBox's CPU to the window's without and with
# the X servers, and whether the window keeps to its targets.
#
# Usage: tools/cpu-ratio.sh [BUILD] [SECONDS]    (defaults: build, 10)
# Needs $BUILD/tubes, $BUILD/dos/TUBES.COM, Xvfb and DOSBox (make setup).
# SCREEN=WxH sets the virtual screen (default 1024x768); the window sizes itself
# to the largest 4:3 area the screen holds, and its cost grows with that area.
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
screen=${SCREEN:-1024x768}
here=$(cd "$(dirname "$0")" && pwd)
tubes=$build/tubes
com=$build/dos/TUBES.COM
conf=$here/dosbox.conf

case $seconds in '' | *[!0-9]*) echo "cpu-ratio: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;; esac
[[ $screen =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || { echo "cpu-ratio: SCREEN must be WIDTHxHEIGHT, not '$screen'" >&2; exit 2; }
for file in "$tubes" "$com" "$conf"; do
    [ -e "$file" ] || { echo "cpu-ratio: $file is missing (build with 'make' first)" >&2; exit 1; }
done
for tool in Xvfb xdpyinfo dosbox; do
    command -v "$tool" >/dev/null || { echo "cpu-ratio: $tool is not installed (make setup)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' shown_pid=''
stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop "$shown_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# CPU time of a live process, all threads, in clock ticks: utime + stime, fields
# 14 and 15 of /proc/PID/stat, counted after the ")" that closes its name.
ticks_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    echo $((${12} + ${13}))
}
hz=$(getconf CLK_TCK)

start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + 15))
    until [ -s "$work/display" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "cpu-ratio: Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
    # Ready once a client gets through, not merely once it has named its display.
    until xdpyinfo >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "cpu-ratio: Xvfb on $DISPLAY takes no clients" >&2; exit 1; }
        sleep 0.1
    done
}

# measure NAME COMMAND...: runs COMMAND on a fresh X server for $seconds and
# leaves its CPU seconds in $cpu and the X server's in $x_cpu.
measure() {
    local name=$1
    shift
    start_x
    local x_before
    x_before=$(ticks_of "$xvfb_pid")
    "$@" >"$work/$name.log" 2>&1 &
    shown_pid=$!
    sleep "$seconds"
    kill -0 "$shown_pid" 2>/dev/null || { echo "cpu-ratio: $name ended early:" >&2; tail -5 "$work/$name.log" >&2; exit 1; }
    local ticks x_ticks
    ticks=$(ticks_of "$shown_pid")
    x_ticks=$(($(ticks_of "$xvfb_pid") - x_before))
    stop "$shown_pid"
    shown_pid=
    stop "$xvfb_pid"
    xvfb_pid=
    cpu=$(awk -v t="$ticks" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }')
    x_cpu=$(awk -v t="$x_ticks" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }')
}

report() {
    awk -v name="$1" -v cpu="$2" -v x="$3" -v s="$seconds" \
        'BEGIN { printf "%-34s %6.2f s CPU, %5.2f%% of one core; X server %5.2f s\n", name, cpu, 100 * cpu / s, x }'
}

echo "cpu-ratio: $seconds s each on a $screen virtual screen, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"

measure window "$tubes" --display window
window_cpu=$cpu window_x=$x_cpu
report "tubes window (70.086 Hz)" "$window_cpu" "$window_x"

mkdir -p "$work/c" "$work/home"
cp "$com" "$work/c/TUBES.COM"
printf '[autoexec]\nmount c "%s"\nc:\nTUBES.COM\n' "$work/c" >"$work/run.conf"
# HOME: DOSBox keeps a settings file there; this run's stays in $work.
measure dosbox env HOME="$work/home" SDL_AUDIODRIVER=dummy dosbox -conf "$conf" -conf "$work/run.conf"
dosbox_cpu=$cpu dosbox_x=$x_cpu
report "DOSBox, TUBES.COM ($(grep -m1 '^cycles=' "$conf" | cut -d= -f2))" "$dosbox_cpu" "$dosbox_x"

awk -v w="$window_cpu" -v d="$dosbox_cpu" -v wx="$window_x" -v dx="$dosbox_x" 'BEGIN {
    if (w > 0) printf "DOSBox / window: %.1f x the CPU", d / w
    else printf "DOSBox / window: window used no measurable CPU"
    if (w + wx > 0) printf " (%.1f x with the X servers)", (d + dx) / (w + wx)
    printf "\n"
    # The window should cost at most a tenth of DOSBox, and with its X server at
    # most a fifth of DOSBox with its own.
    printf "targets: window at most 1/10 of DOSBox: %s; with the X servers at most 1/5: %s\n",
        (10 * w <= d ? "met" : "MISSED"), (5 * (w + wx) <= d + dx ? "met" : "MISSED")
}'
