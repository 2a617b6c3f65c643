#!/usr/bin/env bash
# start STATEDIR | stop STATEDIR
# A headless sway for the tests: one 1920x1080 output, no Xwayland, a hidden bar with a tray on a
# session bus of its own (STATEDIR/bus.address), no borders. sway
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
# A bar that stays hidden (the windows keep the whole output) for its tray, swaybar's
# StatusNotifier host.
bar {
    mode hide
    tray_output *
}
CONFIG
    chmod 644 "$private/config"
    # A session bus for the tray that sway's user and root's test programs both reach.
    cat >"$private/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$private/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
    dbus-daemon --config-file="$private/bus.conf" --nofork --print-address=3 \
        3>"$state/bus.address" >"$state/bus.log" 2>&1 &
    echo $! >"$state/bus.pid"
    # 20 s for each part, as every other wait for the desktop.
    end=$((SECONDS + 20))
    until [ -s "$state/bus.address" ]; do
        [ $SECONDS -lt $end ] || { echo "the session bus did not start" >&2; cat "$state/bus.log" >&2; exit 1; }
        sleep 0.1
    done
    env -i PATH=/usr/bin:/bin HOME="$private" XDG_RUNTIME_DIR="$private/run" \
        DBUS_SESSION_BUS_ADDRESS="$(head -1 "$state/bus.address")" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$private/config" >"$state/sway.log" 2>&1 &
    echo $! >"$state/sway.pid"
    end=$((SECONDS + 20))
    while [ $SECONDS -lt $end ]; do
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
    echo "sway did not start within 20 s" >&2
    cat "$state/sway.log" >&2
    exit 1
    ;;
stop)
    state=$2
    for name in sway bus; do
        [ -f "$state/$name.pid" ] || continue
        pid=$(cat "$state/$name.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$state/$name.pid"
    done
    if [ -f "$state/private" ]; then
        rm -rf "$(cat "$state/private")"
        rm -f "$state/private"
    fi
    ;;
*) echo "usage: $0 start STATEDIR | stop STATEDIR" >&2; exit 2 ;;
esac
