#!/usr/bin/env bash
# start DISPLAYNUM STATEDIR [--wm] | stop STATEDIR
# Starts Xvfb (and openbox with --wm) for the tests and records the pids; stop ends them.
set -euo pipefail
case "$1" in
start)
    display=":$2"; state=$3; mkdir -p "$state"
    "$0" stop "$state" >/dev/null 2>&1 || true
    rm -f "/tmp/.X${2}-lock" "/tmp/.X11-unix/X${2}"
    # No screen saver of its own: the tracker reads one that comes on as a locked session.
    Xvfb "$display" -screen 0 1280x800x24 -s 0 -nolisten tcp -noreset >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    end=$((SECONDS + 20))
    until xdpyinfo -display "$display" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || { echo "Xvfb did not open $display within 20 s" >&2; cat "$state/xvfb.log" >&2; exit 1; }
        sleep 0.1
    done
    if [ "${4:-}" = "--wm" ]; then
        # openbox now and then fails to open a display that has only just come up: try again,
        # and fail the fixture rather than run window tests without a window manager. Ready means
        # its startup command ran, which it does after adopting the windows already there and
        # right before its event loop: a window mapped before that, while openbox is still
        # scanning, can be dropped for good (it sees the window half-withdrawn and leaves it
        # unmanaged and unmapped). One that is still running gets 20 s to come up: on cores
        # shared with builds it can take seconds.
        for _ in 1 2 3; do
            rm -f "$state/openbox.ready"
            DISPLAY=$display openbox --startup "touch '$state/openbox.ready'" \
                >>"$state/openbox.log" 2>&1 &
            echo $! >"$state/openbox.pid"
            for _ in $(seq 200); do
                [ -f "$state/openbox.ready" ] && exit 0
                kill -0 "$(cat "$state/openbox.pid")" 2>/dev/null || break
                sleep 0.1
            done
            kill "$(cat "$state/openbox.pid")" 2>/dev/null || true
            sleep 0.2
        done
        echo "openbox did not start on $display" >&2
        cat "$state/openbox.log" >&2
        exit 1
    fi
    ;;
stop)
    state=$2
    for f in "$state"/*.pid; do
        [ -f "$f" ] || continue
        pid=$(cat "$f")
        kill "$pid" 2>/dev/null || true
        # A new start must not meet the old server still holding the display.
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$f"
    done
    ;;
*) echo "usage: $0 start N STATEDIR [--wm] | stop STATEDIR" >&2; exit 2 ;;
esac
