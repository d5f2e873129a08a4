#!/usr/bin/env bash
# `make run`: record a short run of the effect and say where the picture is.
set -euo pipefail
build=${1:-build}
out=$build/tubes.png
"$build/tubes" record --frames 60 --output "$out"
echo "wrote $out: frame 60 of the effect"
