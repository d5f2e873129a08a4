#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the DOSBox runs need.
# Does nothing when they are all present; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libsdl2-dev libpng-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libimgui-dev
  dosbox xvfb xdotool x11-utils libx11-dev tmux time
  clang libclang-rt-14-dev valgrind
  # tubes.img: QEMU (and its window) and Bochs boot it; socat speaks to QEMU's monitor; fsck.fat checks the floppy
  qemu-system-x86 qemu-system-gui bochs bochsbios vgabios bochs-x socat dosfstools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
