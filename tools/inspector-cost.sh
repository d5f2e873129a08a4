#!/usr/bin/env bash
# What the inspectors cost beside what they inspect, in one run, round after
# round so that each figure sees the machine as busy as the others do:
#   the `tubes` window playing, at the desktop inspector's size;
#   the desktop inspector (`tubes inspect`) playing, and paused (F5);
#   tubes.html playing in headless Chromium;
#   inspect.html playing, and paused at a moment (QUERY).
# The desktop ones run on a private X server each (Xvfb: no GPU, so everything is
# drawn by the CPU) and are counted with the X server's CPU, which draws what they
# send; the pages are counted over all the browser's processes. Every figure is
# steady: CPU seconds over SECONDS from 2 s after the program or page is where it
# is to be measured, start-up left out. Prints each round, then the medians, the
# ratios (the median of each round's ratio) and whether the targets are met:
# desktop paused at most 0.05 s per 10 s with its X server, desktop playing at
# most 4 times the window, inspect.html playing at most 1.3 times tubes.html.
#
# Usage: tools/inspector-cost.sh [BUILD] [SECONDS] [ROUNDS]   (defaults: build, 10, 3)
# SCREEN=WxH sets the virtual screen (default 1700x1000, where the inspector
# opens at its own size); BROWSER=WxH the browser's window (default 1640x952,
# the inspector's own size on that screen); QUERY the paused page's moment
# (default ?frame=220&op=3240&timing=vlb); ONLY=desktop or ONLY=pages measures
# those alone (and leaves the others' figures out).
# Needs BUILD/tubes and BUILD/web/{tubes,inspect}.html (make), Xvfb, xdotool,
# Chromium, chromedriver and python3-selenium (make setup).
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
rounds=${3:-3}
screen=${SCREEN:-1700x1000}
browser=${BROWSER:-1640x952}
query=${QUERY:-'?frame=220&op=3240&timing=vlb'}
here=$(cd "$(dirname "$0")" && pwd)
tubes=$build/tubes
web=$build/web

for number in "$seconds" "$rounds"; do
    case $number in '' | *[!0-9]* | 0)
        echo "inspector-cost: SECONDS and ROUNDS must be whole numbers above 0, not '$number'" >&2
        exit 2
        ;;
    esac
done
for size in "$screen" "$browser"; do
    [[ $size =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]] || {
        echo "inspector-cost: SCREEN and BROWSER must be WIDTHxHEIGHT, not '$size'" >&2
        exit 2
    }
done
for file in "$tubes" "$web/tubes.html" "$web/inspect.html"; do
    [ -e "$file" ] || {
        echo "inspector-cost: $file is missing (build with 'make' first)" >&2
        exit 1
    }
done
for program in Xvfb xdpyinfo xdotool xwininfo chromedriver /usr/bin/python3; do
    command -v "$program" >/dev/null || {
        echo "inspector-cost: $program is not installed (make setup)" >&2
        exit 1
    }
done

work=$(mktemp -d)
tool='inspector-cost'
# shellcheck source=tools/x-cost.sh
. "$here/x-cost.sh"
cleanup() {
    stop_shown
    rm -rf "$work"
}
trap cleanup EXIT

# count NAME: the CPU of the program shown and of its X server over $seconds
# from 2 s on, in $cpu and $x_cpu; then both end.
count() {
    sleep 2
    local p0 x0 p1 x1
    read -r p0 x0 <<<"$(sample)"
    sleep "$seconds"
    read -r p1 x1 <<<"$(sample)"
    still_running "$1"
    stop_shown
    cpu=$(seconds_of $((p1 - p0))) x_cpu=$(seconds_of $((x1 - x0)))
}

# The desktop inspector, playing or paused; leaves its window's size in $size.
inspector() {
    launch "inspector-$1" "$tubes" inspect
    local id
    id=$(window_of '^tubes inspect$')
    size=$(size_of "$id")
    if [ "$1" = paused ]; then
        sleep 0.5 # its first pictures drawn
        xdotool windowfocus "$id" key F5
    fi
    count "inspector-$1"
}

# The window, made as large as the inspector's ($size).
window() {
    launch window "$tubes" --display window
    local id
    id=$(window_of '^tubes$')
    xdotool windowsize "$id" "${size%x*}" "${size#*x}"
    sleep 0.5
    window_size=$(size_of "$id")
    count window
}

# page FILE QUERY STATE: its steady CPU in $cpu and the pictures it handed over
# meanwhile in $pictures.
page() {
    read -r cpu pictures < <(/usr/bin/python3 "$here/web_ratio.py" --cost "$web/$1" "$2" "$seconds" "$browser" "$3")
}

echo "inspector-cost: $rounds rounds, $seconds s each from 2 s on; desktop on a $screen virtual screen, pages in a" \
    "$browser headless Chromium; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(machine_load)"
printf '%-6s %-24s %-24s %-24s %-12s %-12s %-12s %s\n' round "window (+X)" "inspector playing (+X)" \
    "inspector paused (+X)" tubes.html inspect.html "inspect paused" load
declare -a w wx ip ipx is isx tp pp ps
window_size=
only=${ONLY:-}
# skipped: the figures of what ONLY leaves out, as nothing.
skipped() { cpu=0 x_cpu=0 pictures=0; }
for ((round = 1; round <= rounds; ++round)); do
    if [ "$only" = pages ]; then
        skipped
        size=$browser
        ip+=(0) ipx+=(0) w+=(0) wx+=(0) is+=(0) isx+=(0)
    else
        inspector playing
        ip+=("$cpu") ipx+=("$x_cpu")
        window
        w+=("$cpu") wx+=("$x_cpu")
        inspector paused
        is+=("$cpu") isx+=("$x_cpu")
    fi
    if [ "$only" = desktop ]; then skipped; else page tubes.html '' any; fi
    tp+=("$cpu")
    tubes_pictures=$pictures
    if [ "$only" = desktop ]; then skipped; else page inspect.html '' running; fi
    pp+=("$cpu")
    inspect_pictures=$pictures
    if [ "$only" = desktop ]; then skipped; else page inspect.html "$query" paused; fi
    ps+=("$cpu")
    printf '%-6s %-24s %-24s %-24s %-12s %-12s %-12s %s\n' "$round" "${w[-1]} (+${wx[-1]})" \
        "${ip[-1]} (+${ipx[-1]})" "${is[-1]} (+${isx[-1]})" "${tp[-1]} ($tubes_pictures)" \
        "${pp[-1]} ($inspect_pictures)" "${ps[-1]} ($pictures)" "$(machine_load)"
done
echo "(pages: CPU seconds, and in brackets the pictures they handed to the screen's canvas meanwhile)"

# Each round's ratio, then their median: the figures of one round saw the same machine.
ratios() {
    local -n top=$1 bottom=$2
    local i out=()
    for i in "${!top[@]}"; do
        out+=("$(awk -v a="${top[$i]}" -v b="${bottom[$i]}" 'BEGIN { print (b > 0 ? a / b : 0) }')")
    done
    median "${out[@]}"
}
sum() {
    local -n a=$1 b=$2
    local i out=()
    for i in "${!a[@]}"; do out+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { print x + y }')"); done
    printf '%s\n' "${out[@]}"
}
mapfile -t w_all < <(sum w wx)
mapfile -t ip_all < <(sum ip ipx)
mapfile -t is_all < <(sum is isx)
playing_ratio=$(ratios ip w)
playing_all_ratio=$(ratios ip_all w_all)
page_ratio=$(ratios pp tp)

echo
echo "Medians of $rounds rounds, CPU seconds over $seconds s (windows $window_size and $size; browser $browser):"
echo "| what | CPU | with its X server | ratio |"
echo "|---|---:|---:|---:|"
# shellcheck disable=SC2016 # backquotes for Markdown
printf '| `tubes` window | %.2f | %.2f | 1 |\n' "$(median "${w[@]}")" "$(median "${w_all[@]}")"
# shellcheck disable=SC2016 # backquotes for Markdown
printf '| `tubes inspect`, playing | %.2f | %.2f | %.1f x the window (%.1f x with the X servers) |\n' \
    "$(median "${ip[@]}")" "$(median "${ip_all[@]}")" "$playing_ratio" "$playing_all_ratio"
# shellcheck disable=SC2016 # backquotes for Markdown
printf '| `tubes inspect`, paused | %.2f | %.2f | |\n' "$(median "${is[@]}")" "$(median "${is_all[@]}")"
printf '| tubes.html | %.2f | | 1 |\n' "$(median "${tp[@]}")"
printf '| inspect.html, playing | %.2f | | %.2f x tubes.html |\n' "$(median "${pp[@]}")" "$page_ratio"
printf '| inspect.html%s, paused | %.2f | | |\n' "$query" "$(median "${ps[@]}")"

awk -v paused="$(median "${is_all[@]}")" -v s="$seconds" -v playing="$playing_ratio" -v page="$page_ratio" \
    -v only="$only" 'BEGIN {
    printf "targets: "
    if (only != "pages") {
        printf "desktop paused at most 0.05 s per 10 s with its X server: %s; ", (paused <= 0.05 * s / 10 ? "met" : "MISSED")
        printf "desktop playing at most 4 x the window: %s", (playing <= 4 ? "met" : "MISSED")
    }
    if (only == "") printf "; "
    if (only != "desktop") printf "inspect.html playing at most 1.3 x tubes.html: %s", (page <= 1.3 ? "met" : "MISSED")
    printf "\n"
}'
