#!/usr/bin/env bash
# What it costs to watch the effect: the `tubes` window and DOSBox showing
# TUBES.COM, each for the same wall-clock time on its own private X server
# (Xvfb), one after the other. Prints the CPU seconds each process used (user +
# system, all its threads) and the X server's beside it (both draw through X),
# twice: over SECONDS from exec, start-up included, and over SECONDS from 2 s
# after exec, when both have started (steady, which is what watching costs:
# DOSBox spends about half a second starting, the window a fiftieth); the share
# of one core, the ratios of DOSBox's CPU to the window's without and with the
# X servers, and whether the window keeps to its targets.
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

case $seconds in '' | *[!0-9]* | [01]) echo "cpu-ratio: SECONDS must be a whole number from 2, not '$seconds'" >&2; exit 2 ;; esac
[[ $screen =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || { echo "cpu-ratio: SCREEN must be WIDTHxHEIGHT, not '$screen'" >&2; exit 2; }
for file in "$tubes" "$com" "$conf"; do
    [ -e "$file" ] || { echo "cpu-ratio: $file is missing (build with 'make' first)" >&2; exit 1; }
done
for tool in Xvfb xdpyinfo dosbox; do
    command -v "$tool" >/dev/null || { echo "cpu-ratio: $tool is not installed (make setup)" >&2; exit 1; }
done

work=$(mktemp -d)
tool='cpu-ratio'
# shellcheck source=tools/x-cost.sh
. "$here/x-cost.sh"
cleanup() {
    stop_shown
    rm -rf "$work"
}
trap cleanup EXIT

# measure NAME COMMAND...: runs COMMAND on a fresh X server for $seconds + 2 s
# and leaves its CPU seconds and its X server's in two windows of $seconds each:
# from exec ($cpu, $x_cpu: start-up included) and steady, from 2 s after exec
# ($steady, $steady_x: start-up over).
measure() {
    local name=$1
    shift
    launch "$name" "$@"
    local x0 at2 at_end at_steady_end
    x0=$(ticks_of "$xvfb_pid")
    sleep 2
    at2=$(sample)
    sleep $((seconds - 2))
    at_end=$(sample)
    sleep 2
    at_steady_end=$(sample)
    still_running "$name"
    stop_shown
    read -r p2 xs2 <<<"$at2"
    read -r p_end x_end <<<"$at_end"
    read -r p_steady x_steady <<<"$at_steady_end"
    cpu=$(seconds_of "$p_end") x_cpu=$(seconds_of $((x_end - x0)))
    steady=$(seconds_of $((p_steady - p2))) steady_x=$(seconds_of $((x_steady - xs2)))
}

report() {
    awk -v name="$1" -v cpu="$2" -v x="$3" -v st="$4" -v sx="$5" -v s="$seconds" 'BEGIN {
        printf "%-34s from exec %5.2f s CPU, X server %5.2f s; steady %5.2f s, %5.2f%% of one core, X server %5.2f s\n",
            name, cpu, x, st, 100 * st / s, sx }'
}

echo "cpu-ratio: $seconds s each on a $screen virtual screen, from exec and from 2 s after it; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(machine_load)"

measure window "$tubes" --display window
window=("$cpu" "$x_cpu" "$steady" "$steady_x")
report "tubes window (70.086 Hz)" "${window[@]}"

mkdir -p "$work/c" "$work/home"
cp "$com" "$work/c/TUBES.COM"
printf '[autoexec]\nmount c "%s"\nc:\nTUBES.COM\n' "$work/c" >"$work/run.conf"
# HOME: DOSBox keeps a settings file there; this run's stays in $work.
measure dosbox env HOME="$work/home" SDL_AUDIODRIVER=dummy dosbox -conf "$conf" -conf "$work/run.conf"
dosbox=("$cpu" "$x_cpu" "$steady" "$steady_x")
report "DOSBox, TUBES.COM ($(grep -m1 '^cycles=' "$conf" | cut -d= -f2))" "${dosbox[@]}"

# ratio WHAT WINDOW WINDOW_X DOSBOX DOSBOX_X: DOSBox's CPU over the window's,
# without and with the X servers.
ratio() {
    awk -v what="$1" -v w="$2" -v wx="$3" -v d="$4" -v dx="$5" 'BEGIN {
        if (w > 0) printf "DOSBox / window, %s: %.1f x the CPU", what, d / w
        else printf "DOSBox / window, %s: window used no measurable CPU", what
        if (w + wx > 0) printf " (%.1f x with the X servers)", (d + dx) / (w + wx)
        printf "\n"
    }'
}
ratio "from exec" "${window[0]}" "${window[1]}" "${dosbox[0]}" "${dosbox[1]}"
ratio steady "${window[2]}" "${window[3]}" "${dosbox[2]}" "${dosbox[3]}"
# The window should cost at most a tenth of DOSBox, and with its X server at
# most a fifth of DOSBox with its own, once both have started.
awk -v w="${window[2]}" -v d="${dosbox[2]}" -v wx="${window[3]}" -v dx="${dosbox[3]}" 'BEGIN {
    printf "targets, steady: window at most 1/10 of DOSBox: %s; with the X servers at most 1/5: %s\n",
        (10 * w <= d ? "met" : "MISSED"), (5 * (w + wx) <= d + dx ? "met" : "MISSED")
}'
