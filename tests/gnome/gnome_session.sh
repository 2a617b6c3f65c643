#!/usr/bin/env bash
# Runs a command inside GNOME's Wayland session: GNOME Shell 43 headless on a virtual 1920x1080
# monitor, in a session bus of its own with an empty bus of its own as system bus (GNOME Shell
# wants logind's), as the unprivileged user nobody when started as root (GNOME Shell refuses
# root). FOLDER is the session's home: put what it needs there first (an extension in
# .local/share/gnome-shell/extensions). The command runs in FOLDER with WAYLAND_DISPLAY set,
# the portal's services told of it, and the shell out of its overview; GNOME Shell's log is
# FOLDER/shell.log. Fails at once when GNOME Shell or the GNOME portal is not installed
# (scripts/install-deps.sh installs them). Its buses, its runtime folder and so its Wayland
# display are its own: sessions of several tests run side by side.
# usage: gnome_session.sh FOLDER COMMAND [ARGUMENTS...]
set -uo pipefail
folder=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

case "${GNOME_SESSION_STAGE:-}" in
"")
    for program in gnome-shell gnome-extensions /usr/libexec/xdg-desktop-portal \
                   /usr/libexec/xdg-desktop-portal-gnome; do
        command -v "$program" >/dev/null ||
            { echo "$program is not installed: run scripts/install-deps.sh"; exit 1; }
    done
    mkdir -p "$folder/run"
    chmod 755 "$folder"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$folder"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    chmod 700 "$folder/run"
    exec "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$folder" XDG_RUNTIME_DIR="$folder/run" \
        DISPLAY="${DISPLAY:-}" LANG=C.UTF-8 XDG_CURRENT_DESKTOP=GNOME GNOME_SESSION_STAGE=buses \
        "$0" "$folder" "$@"
    ;;
buses)
    dbus-daemon --session --fork --print-pid=3 --address="unix:path=$XDG_RUNTIME_DIR/system-bus" \
        3>"$folder/system-bus.pid"
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system-bus" GNOME_SESSION_STAGE=shell \
        dbus-run-session -- "$0" "$folder" "$@" 2>"$folder/session-bus.log"
    code=$?
    kill "$(cat "$folder/system-bus.pid")"
    exit $code
    ;;
shell)
    cd "$folder"
    unset GNOME_SESSION_STAGE
    gnome-shell --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
        --wayland-display=wayland-tracker >shell.log 2>&1 &
    shell=$!
    if ! gdbus wait --session --timeout 60 org.gnome.Shell; then
        echo "GNOME Shell did not come up"; tail -30 shell.log; kill $shell; exit 1
    fi
    for _ in $(seq 150); do grep -q "GNOME Shell started" shell.log && break; sleep 0.2; done
    export WAYLAND_DISPLAY=wayland-tracker
    # What gnome-session would hand to the services the bus starts (the portal and its backend).
    dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
    # GNOME Shell starts in the overview, where no window has the focus: Escape leaves it.
    gjs "$here/remote_input.js" key 0xff1b 2>>remote.log
    "$@"
    code=$?
    kill $shell
    wait $shell 2>/dev/null
    exit $code
    ;;
esac
