#!/usr/bin/env bash
# start STATEDIR OWNER_PROBE | stop STATEDIR
# Starts trayer as the system tray host on $DISPLAY and waits until it owns the tray selection
# (OWNER_PROBE exits 0 once it does); stop ends the trayer this script started.
set -euo pipefail
case "$1" in
start)
    state=$2; probe=$3; mkdir -p "$state"
    "$0" stop "$state" >/dev/null 2>&1 || true
    trayer --SetDockType true --edge top --align right >"$state/trayer.log" 2>&1 &
    echo $! >"$state/trayer.pid"
    # 20 s, as every other wait for the desktop: on cores shared with builds it can take seconds.
    end=$((SECONDS + 20))
    until "$probe"; do
        [ $SECONDS -lt $end ] || { echo "trayer did not take the tray selection on $DISPLAY within 20 s" >&2; cat "$state/trayer.log" >&2; exit 1; }
        sleep 0.1
    done
    exit 0
    ;;
stop)
    state=$2
    if [ -f "$state/trayer.pid" ]; then
        pid=$(cat "$state/trayer.pid")
        kill "$pid" 2>/dev/null || true
        # A new start must not take the old trayer's tray selection for its own.
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$state/trayer.pid"
    fi
    ;;
*) echo "usage: $0 start STATEDIR OWNER_PROBE | stop STATEDIR" >&2; exit 2 ;;
esac
