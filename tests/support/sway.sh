#!/usr/bin/env bash
# start STATEDIR | stop STATEDIR
# A headless sway for the tests: one 1920x1080 output, no Xwayland, no bar, no borders. sway
# refuses to run as root, so it runs as nobody with a private XDG_RUNTIME_DIR below /tmp; root's
# test clients reach its sockets there. STATEDIR/wayland and STATEDIR/sway-ipc.sock point at them.
set -euo pipefail
case "$1" in
start)
    state=$2
    "$0" stop "$state" >/dev/null 2>&1 || true
    rm -rf "$state"
    mkdir -p "$state"
    # nobody must reach its folder: the build tree may lie below a folder only root can enter.
    private=$(mktemp -d /tmp/veltra-sway.XXXXXX)
    echo "$private" >"$state/private"
    chmod 755 "$private"
    mkdir -m 700 "$private/run"
    chown nobody:nogroup "$private/run"
    cat >"$private/config" <<'CONFIG'
output HEADLESS-1 mode 1920x1080 position 0 0
xwayland disable
default_border none
default_floating_border none
focus_on_window_activation focus
CONFIG
    chmod 644 "$private/config"
    env -i PATH=/usr/bin:/bin HOME="$private" XDG_RUNTIME_DIR="$private/run" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$private/config" >"$state/sway.log" 2>&1 &
    echo $! >"$state/sway.pid"
    for _ in $(seq 100); do
        socket=$(find "$private/run" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
        if [ -n "$socket" ] && [ -S "$private/run/wayland-1" ] &&
            SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1; then
            ln -sf "$socket" "$state/sway-ipc.sock"
            ln -sf "$private/run/wayland-1" "$state/wayland"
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
    if [ -f "$state/sway.pid" ]; then
        pid=$(cat "$state/sway.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$state/sway.pid"
    fi
    if [ -f "$state/private" ]; then
        rm -rf "$(cat "$state/private")"
        rm -f "$state/private"
    fi
    ;;
*) echo "usage: $0 start STATEDIR | stop STATEDIR" >&2; exit 2 ;;
esac
