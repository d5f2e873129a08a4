#!/usr/bin/env bash
# Installs the Debian packages a part of the work needs, by group, and does
# nothing when they are all present; uses sudo when not run as root.
#
#   tools/setup.sh [GROUP...]      no group: all of them
#
#   run       building and running `tubes` (and `tubes inspect`)
#   test      the test suite, the benchmarks, the sanitizers and fuzzers, DOSBox
#   web       the web page: emscripten, and a browser to test it in
#   boot      the boot image: the emulators it is tested in
#   package   make deb, and the checks CI makes of the installed package
#   format    make format and make format-check
set -euo pipefail

declare -A groups=(
  [run]="cmake g++ make pkg-config libcli11-dev libsdl2-dev libpng-dev
         libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libx11-dev libxext-dev libncurses-dev libimgui-dev"
  [test]="libgtest-dev libgmock-dev libbenchmark-dev
          dosbox xvfb xdotool x11-utils libx11-dev tmux time clang libclang-rt-14-dev valgrind
          ffmpeg"
  [web]="emscripten chromium chromium-driver python3-selenium"
  [boot]="qemu-system-x86 qemu-system-gui bochs bochsbios vgabios bochs-x socat dosfstools"
  [package]="dpkg-dev file man-db"
  [format]="clang-format-14"
)
order=(run test web boot package format)

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${order[@]}")

packages=()
for group in "${wanted[@]}"; do
  if [ -z "${groups[$group]+set}" ]; then
    echo "setup: no group '$group' (${order[*]})" >&2
    exit 2
  fi
  read -r -a list <<< "$(echo ${groups[$group]})"
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "setup: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
