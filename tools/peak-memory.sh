#!/usr/bin/env bash
# Peak memory of `tubes record` in every format at a few sizes, as
# /usr/bin/time -v reports it (maximum resident set size), one table row a
# run:  tools/peak-memory.sh BUILD [FRAMES] [FRAMES_AT_8192] [SIZES...]
set -euo pipefail
build=${1:-build}
frames=${2:-300}
frames_large=${3:-70}
shift $(( $# < 3 ? $# : 3 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(320x240 1920x1080 3840x2160 8192x8192)
tubes=$(realpath "$build/tubes")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/frames"
echo "| size | format | frames | peak memory (MiB) | time (s) |"
echo "|---|---|---|---|---|"
for size in "${sizes[@]}"; do
    n=$frames
    [ "$size" = 8192x8192 ] && n=$frames_large
    for output in one.png frames/%04d.png a.apng a.gif a.webm a.mp4; do
        /usr/bin/time -v -o "$scratch/time" "$tubes" record --frames "$n" --size "$size" --output "$scratch/$output" \
            > /dev/null
        kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/time")
        wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/time")
        seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.1f", s }')
        case $output in
            one.png) name="PNG (last frame)" ;;
            frames/*) name="PNG sequence"; rm -f "$scratch"/frames/* ;;
            a.apng) name=APNG ;;
            a.gif) name=GIF ;;
            a.webm) name=WebM ;;
            a.mp4) name=MP4 ;;
        esac
        echo "| $size | $name | $n | $(( kib / 1024 )) | $seconds |"
        rm -f "$scratch/$output"
    done
done
