#!/usr/bin/env bash
# start STATEDIR | stop STATEDIR
# A headless sway for the tests: one 1920x1080 output, no Xwayland, no bar, no borders. sway
# refuses to run as root, so it runs as nobody with a private XDG_RUNTIME_DIR; root's test
# clients reach its sockets there. STATEDIR/wayland and STATEDIR/sway-ipc.sock point at them.
set -euo pipefail
case "$1" in
start)
    state=$2
    "$0" stop "$state" >/dev/null 2>&1 || true
    rm -rf "$state"
    mkdir -p "$state/run"
    chmod 755 "$state"
    chmod 700 "$state/run"
    chown nobody:nogroup "$state/run"
    cat >"$state/config" <<'CONFIG'
output HEADLESS-1 mode 1920x1080 position 0 0
xwayland disable
default_border none
default_floating_border none
focus_on_window_activation focus
CONFIG
    chmod 644 "$state/config"
    env -i PATH=/usr/bin:/bin HOME="$state" XDG_RUNTIME_DIR="$state/run" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$state/config" >"$state/sway.log" 2>&1 &
    echo $! >"$state/sway.pid"
    for _ in $(seq 100); do
        socket=$(find "$state/run" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
        if [ -n "$socket" ] && [ -S "$state/run/wayland-1" ] &&
            SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1; then
            ln -sf "$socket" "$state/sway-ipc.sock"
            ln -sf "$state/run/wayland-1" "$state/wayland"
            exit 0
        fi
        kill -0 "$(cat "$state/sway.pid")" 2>/dev/null || break
        sleep 0.1
    done
    echo "sway did not start" >&2
    cat "$state/sway.log" >&2
    exit 1
    ;;
stop)
    state=$2
    [ -f "$state/sway.pid" ] || exit 0
    pid=$(cat "$state/sway.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/sway.pid"
    ;;
*) echo "usage: $0 start STATEDIR | stop STATEDIR" >&2; exit 2 ;;
esac
