#!/usr/bin/env bash
# The real program in GNOME's Wayland session: GNOME Shell 43 runs headless in a session bus of
# its own, with the program's Shell extension enabled and the desktop portal. The tracker's
# window is on the test's X display, so that the test can drive it, while the session it reads
# is GNOME's: a native Wayland window in front, pointer input through Mutter, screenshots
# through the portal. At the first Start the program explains its screenshots before GNOME's
# prompt, which the test answers with the keyboard. Everything reaches the service: the native
# window's segment under its process name, active ticks, and screenshots of GNOME's monitor.
# GNOME Shell is no build dependency: without it the test is skipped.
# usage: gnome_day_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW GNOME_TEST_FOLDER
#        EXTENSION_FOLDER   (DISPLAY: Xvfb with a window manager)
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 gnome_tests=$7 extension=$8
uuid=veltra-tracker@veltra.example

if [ "${GNOME_DAY_IN_SESSION:-}" != 1 ]; then
    for program in gnome-shell /usr/libexec/xdg-desktop-portal-gnome dwebp; do
        command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
    done
    # GNOME Shell runs as an unprivileged user, and the whole session with it.
    outer=$(mktemp -d /tmp/tracker-gnome-day-XXXXXX)
    chmod 755 "$outer"
    mkdir -p "$outer/pki" "$outer/run"
    cp "$pki/server.pem" "$pki/server.key" "$pki/ca.pem" "$outer/pki/"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$outer"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    chmod 700 "$outer/run"
    # GNOME Shell wants a system bus (logind): an empty one of its own does.
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$outer" XDG_RUNTIME_DIR="$outer/run" \
        DISPLAY="$DISPLAY" LANG=C.UTF-8 XDG_CURRENT_DESKTOP=GNOME GNOME_DAY_IN_SESSION=1 \
        bash -c 'dbus-daemon --session --fork --print-pid=3 \
                    --address="unix:path=$XDG_RUNTIME_DIR/system-bus" 3>"$HOME/system-bus.pid"
                 DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system-bus" \
                     dbus-run-session -- "$@" 2>"$HOME/session-bus.log"
                 code=$?
                 kill "$(cat "$HOME/system-bus.pid")"
                 exit $code' \
        bash "$0" "$tracker" "$service" "$resources" "$outer/pki" "$port" "$titled_window" \
        "$gnome_tests" "$extension"
    code=$?
    rm -rf "$outer"
    exit $code
fi

source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
remote_input() { gjs "$gnome_tests/remote_input.js" "$@" 2>>"$work/remote.log"; }

# GNOME Shell with the extension installed for its user.
shell_home="$work/shell-home"
mkdir -p "$shell_home/.local/share/gnome-shell/extensions"
cp -r "$extension" "$shell_home/.local/share/gnome-shell/extensions/$uuid"
HOME=$shell_home gnome-shell --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
    --wayland-display=wayland-tracker >"$work/shell.log" 2>&1 &
pids+=($!)
gdbus wait --session --timeout 60 org.gnome.Shell || { tail -30 "$work/shell.log"; exit 1; }
wait_until 30 grep -q "GNOME Shell started" "$work/shell.log"
export WAYLAND_DISPLAY=wayland-tracker
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP
remote_input key 0xff1b  # out of the overview, where no window has the focus
HOME=$shell_home gnome-extensions enable "$uuid"
check "the extension is up" gdbus wait --session --timeout 20 com.veltra.Tracker.Shell

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
(cd "$resources" && exec env XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb HOME="$home" \
    "$tracker" >"$work/tracker.out" 2>&1) &
pid=$!
pids+=($pid)
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "Veltra Tracker" | head -1)
check "the window comes up" test -n "$window"
check "everything is tracked on GNOME with the extension (no line about the desktop)" \
    bash -c "! grep -q '^Desktop' '$work/tracker.out'"
sign_in ada@example.test "pass word"
check "the dashboard comes up" wait_until 20 start_button_shows

GDK_BACKEND=wayland gjs "$gnome_tests/wayland_window.js" "Quarterly report" 2>>"$work/window.log" &
pids+=($!)
sleep 2
check "Start opens a work session" bash -c "$(declare -f click_session_button session_button_y); \
    window=$window click_session_button"
box=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Screenshots$' | head -1)
check "the first Start explains the screenshots first" test -n "$box"
sleep 2
check "and nothing is captured while the explanation is open" test "$(ever_committed screenshots)" = 0
xdotool key --window "$box" Return
sleep 4  # GNOME's prompt is up
remote_input key 0xff09
remote_input key 0xff0d
remote_input pointer 30
check "a screenshot is taken once the user allowed it" wait_until 30 test "$(ever_committed screenshots)" -ge 1
remote_input pointer 30
sleep 8
xdotool windowactivate --sync "$window" 2>/dev/null
check "Stop ends the session" bash -c "$(declare -f click_session_button session_button_y); \
    window=$window click_session_button"
xdotool key --window "$window" Return  # the "Stopped" box
check "everything is uploaded" wait_until 40 nothing_pending
session=$(local_sql "SELECT session_api_id FROM work_sessions")
check "the native window's segment under its process name" test \
    "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title='Quarterly report' AND app_name='gjs-console' AND work_session_id=$session")" -ge 1
check "active ticks" test \
    "$(service_sql "SELECT coalesce(sum(total_seconds),0) FROM activity_groups WHERE minute_type='ACTIVE' AND work_session_id=$session")" -gt 0
gnome_screenshots_decode() {
    local file size count=0
    for file in "$data"/screenshots/*; do
        size=$(dwebp "$file" -o /dev/null 2>&1 | sed -n 's/.*Dimensions: \([0-9]*\) x \([0-9]*\).*/\1x\2/p')
        [ "$size" = 1920x1080 ] || { echo "  $file: '$size' is not GNOME's 1920x1080" >&2; return 1; }
        count=$((count + 1))
    done
    [ $count -ge 1 ]
}
check "screenshots of GNOME's monitor reach the service" gnome_screenshots_decode
check "the portal's files are gone" test "$(find "$HOME" "$home" -name 'Screenshot*.png' | wc -l)" = 0
kill "$pid" 2>/dev/null
finish
