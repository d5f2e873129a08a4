# What tools/cpu-ratio.sh and tools/inspector-cost.sh share (sourced, not run):
# a private X server (Xvfb), the CPU time of a live process, and counting a
# program's CPU and its X server's over a stretch of wall-clock time.
#
# The caller sets $work (a scratch folder), $tool (its name, for messages) and
# $screen (WIDTHxHEIGHT); these set $xvfb_pid, $shown_pid and DISPLAY.
# shellcheck shell=bash disable=SC2154

xvfb_pid='' shown_pid=''

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Ends what is running: the program shown, then its X server.
stop_shown() {
    stop "$shown_pid"
    shown_pid=
    stop "$xvfb_pid"
    xvfb_pid=
}

# CPU time of a live process, all threads, in clock ticks: utime + stime, fields
# 14 and 15 of /proc/PID/stat, counted after the ")" that closes its name.
ticks_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || {
        echo 0
        return
    }
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    echo $((${12} + ${13}))
}
hz=$(getconf CLK_TCK)

# Clock ticks as seconds, two decimals.
seconds_of() { awk -v t="$1" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }'; }

# The machine's load as the kernel counts it: the 1-minute average and the
# number of hardware threads, e.g. "load 7.9 on 15 threads".
machine_load() { echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) threads"; }

start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + 15))
    until [ -s "$work/display" ]; do
        [ "$SECONDS" -lt "$deadline" ] || {
            echo "$tool: Xvfb did not start" >&2
            exit 1
        }
        sleep 0.1
    done
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
    # Ready once a client gets through, not merely once it has named its display.
    until xdpyinfo >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || {
            echo "$tool: Xvfb on $DISPLAY takes no clients" >&2
            exit 1
        }
        sleep 0.1
    done
}

# launch NAME COMMAND...: a fresh X server, and COMMAND on it in the background
# ($shown_pid), its output in $work/NAME.log.
launch() {
    local name=$1
    shift
    start_x
    "$@" >"$work/$name.log" 2>&1 &
    shown_pid=$!
}

# still_running NAME: fails the tool, with the end of the program's output, if
# the program shown has ended.
still_running() {
    kill -0 "$shown_pid" 2>/dev/null || {
        echo "$tool: $1 ended early:" >&2
        tail -5 "$work/$1.log" >&2
        exit 1
    }
}

# sample: the ticks of the program shown and of its X server now, as "P X".
sample() { echo "$(ticks_of "$shown_pid") $(ticks_of "$xvfb_pid")"; }

# window_of NAME_REGEX: the X window of that name once it is shown (20 s at most).
window_of() {
    local id deadline=$((SECONDS + 20))
    until id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; do
        [ "$SECONDS" -lt "$deadline" ] || {
            echo "$tool: no window named $1 appeared" >&2
            exit 1
        }
        sleep 0.1
    done
    echo "$id"
}

# size_of WINDOW: its inside, as WIDTHxHEIGHT.
size_of() {
    xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'
}

# median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
