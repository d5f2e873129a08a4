# shellcheck shell=bash disable=SC2154  # `work` is the caller's (see below)
# What the end-to-end runs share: bounded waits, a private X server, and
# stopping what they started. Source it; the caller sets `work` to its scratch
# directory and calls stop_started from its EXIT trap.

# wait_until SECONDS COMMAND...: polls every 0.1 s until COMMAND succeeds.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# PIDs of what this run started, stopped in reverse order by stop_started.
started_pids=()
stop_started() {
    local i pid
    for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
        pid=${started_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true   # its status is that of the signal
    done
    started_pids=()
}

# keep_or_remove_work VARIABLE: removes $work, or keeps it and says where when
# the environment variable of that name is set (to look at a failed run).
keep_or_remove_work() {
    if [ -n "${!1:-}" ]; then
        echo "kept: $work"
    else
        rm -rf "$work"
    fi
}

# start_xvfb: a private X server; exports DISPLAY once it takes clients.
# -displayfd picks a free display number and writes it once the server is ready.
# -noreset: without it the server resets whenever its last client leaves, and an
# xdotool poll that ends just as the emulator connects makes that connection fail.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    started_pids+=($!)
    wait_until 15 test -s "$work/display" || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; return 1; }
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
}

# focus_window CLASS SECONDS NAME: waits for the emulator's window of that X
# class, sets `window` to it and gives it the input focus (there is no window
# manager to do that); fails naming NAME.
focus_window() {
    local class=$1 seconds=$2 name=$3
    window=
    find_window() {
        window=$(xdotool search --class "$class" 2>/dev/null | head -1)
        [ -n "$window" ]
    }
    focused() {
        xdotool windowfocus "$window" 2>/dev/null
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
    }
    wait_until "$seconds" find_window || fail "no $name window appeared"
    wait_until 10 focused || fail "the $name window did not take the focus"
}

# require TOOL...: fails unless every tool is installed.
require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make setup installs it)"; exit 1; }
    done
}

# require_v86: node, Debian's SeaBIOS and VGA BIOS, and the pinned v86 in
# tests/dos/v86 (tools/setup.sh boot installs them all); sets BIOS and VGA_BIOS.
require_v86() {
    require node
    BIOS=/usr/share/seabios/bios.bin        # seabios
    VGA_BIOS=/usr/share/vgabios/vgabios.bin # vgabios
    local f
    for f in "$BIOS" "$VGA_BIOS"; do
        [ -f "$f" ] || { echo "FAIL: $f is missing (tools/setup.sh boot installs seabios and vgabios)"; exit 1; }
    done
    [ -f "$(dirname "${BASH_SOURCE[0]}")/v86/node_modules/v86/package.json" ] ||
        { echo "FAIL: v86 is not installed in tests/dos/v86 (tools/setup.sh boot installs it)"; exit 1; }
}
