#!/usr/bin/env bash
# Installs the Debian packages a part of the work needs, by group, and does
# nothing when they are all present; uses sudo when not run as root.
#
#   tools/setup.sh [GROUP...]      no group: all of them
#
#   run       building and running `tubes` (and `tubes inspect`)
#   test      the test suite, the benchmarks, the sanitizers and fuzzers, DOSBox
#   web       the web page: emscripten, and a browser to test it in
#   dos       DOSBox, to run TUBES.COM in (make run-dos)
#   qemu      QEMU with a window, to boot the image in (make run-qemu)
#   boot      the boot image: the emulators it is tested in, v86 through npm
#             (tests/dos/v86, the version its package-lock.json pins), and
#             Python, which holds their bus operations to the recorder's
#   package   make deb, and the checks CI makes of the installed package
#   format    make format and make format-check
#   lint      make lint: shellcheck, flake8, black, clang-tidy, and ESLint and
#             Prettier through npm (tools/lint, the versions its
#             package-lock.json pins)
set -euo pipefail

declare -A groups=(
  [run]="cmake g++ make pkg-config python3 libcli11-dev libsdl2-dev libpng-dev
         libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libx11-dev libxext-dev libncurses-dev libimgui-dev libfmt-dev"
  [test]="libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          dosbox xvfb xdotool x11-utils libx11-dev tmux time clang libclang-rt-14-dev valgrind
          ffmpeg"
  [web]="emscripten chromium chromium-driver python3-selenium"
  [dos]="dosbox"
  [qemu]="qemu-system-x86 qemu-system-gui xdotool"
  [boot]="qemu-system-x86 qemu-system-gui bochs bochsbios vgabios bochs-x socat dosfstools
          seabios nodejs python3"
  [package]="dpkg-dev file man-db lintian"
  [format]="clang-format-14"
  [lint]="shellcheck flake8 black clang-tidy-14 nodejs"
)
order=(run test web dos qemu boot package format lint)

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${order[@]}")

packages=()
for group in "${wanted[@]}"; do
  if [ -z "${groups[$group]+set}" ]; then
    echo "setup: no group '$group' (${order[*]})" >&2
    exit 2
  fi
  read -r -d '' -a list <<< "${groups[$group]}" || true
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm by its command: some builds of nodejs carry their own, and Debian's
# package of it would conflict with them.
for group in "${wanted[@]}"; do
  case $group in boot | lint) command -v npm >/dev/null || missing+=(npm) ;; esac
done

if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "setup: installing ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages at the versions a folder's package-lock.json pins, into its
# node_modules: v86 for the boot tests (tests/dos/v86), ESLint and Prettier for
# make lint (tools/lint). Nothing to do when those versions are there; without
# the network the rest of the setup still holds, and what needs them says what
# is missing.
root=$(cd "$(dirname "$0")/.." && pwd)
pinned_installed() {
  local dir=$1 package pinned
  shift
  for package in "$@"; do
    pinned=$(node -p "require('$dir/package-lock.json').packages['node_modules/$package'].version" 2>/dev/null) &&
      [ "$(node -p "require('$dir/node_modules/$package/package.json').version.split('+')[0]" 2>/dev/null)" = "$pinned" ] ||
      return 1
  done
}
npm_install() {
  local dir=$1 what=$2
  shift 2
  pinned_installed "$dir" "$@" && return 0
  echo "setup: installing $what into ${dir#"$root"/} (npm ci)" >&2
  npm ci --prefix "$dir" --prefer-offline --no-audit --no-fund --loglevel=error >&2 ||
    echo "setup: npm could not install $what (offline?); what needs it fails until it does" >&2
}
for group in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  case $group in
    boot) npm_install "$root/tests/dos/v86" v86 v86 ;;
    lint) npm_install "$root/tools/lint" "ESLint and Prettier" eslint @eslint/js globals prettier ;;
  esac
done
exit 0
