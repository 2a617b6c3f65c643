#!/usr/bin/env bash
# The real program in a Wayland session whose compositor offers none of the interfaces it reads
# the desktop through (weston's headless backend): it must record nothing it cannot see.
# 1. Its window on the test's X display (as under XWayland) so the test can drive it, while
#    input and a titled window happen on that display: the X11 routes would have seen them, the
#    Wayland session must not use them. Sign in, Start, wait, Stop: no tick, no application or
#    website record and no screenshot, locally or at the service; a row stored before still goes
#    up; the line about the desktop names what is not tracked.
#    Closing the window puts its icon in the desktop's StatusNotifier host (a session bus of the
#    test's own), whose Activate and menu Exit work.
# 2. Its window as a native Wayland client of weston, with no X display at all: the app id is
#    the desktop entry's name.
# usage: wayland_unseen_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW
#        STATUS_NOTIFIER_HOST (DISPLAY: Xvfb with a tray host)
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 status_notifier_host=$7
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

# A session bus with a StatusNotifier host on it, as a Wayland desktop's tray has.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus.address" >/dev/null 2>&1 &
pids+=($!)
wait_until 10 test -s "$work/bus.address" || exit 1
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
"$status_notifier_host" >"$work/host.out" 2>&1 &
pids+=($!)
wait_until 10 grep -q "host ready" "$work/host.out" || { cat "$work/host.out"; exit 1; }
# The bus name of the newest tray item, once there are COUNT of them.
tray_item() { sed -n 's/^item //p' "$work/host.out" | sed -n "${1}p"; }
has_tray_items() { test -n "$(tray_item "$1")"; }
item_call() {  # item_call ITEM PATH METHOD ARGS...
    gdbus call --session --dest "$1" --object-path "$2" --method "${@:3}"
}
window_shown() { xdotool search --onlyvisible --pid "$pid" --name "Veltra Tracker APP" | grep -qx "$window"; }

# A compositor of the test's own, on a private runtime folder.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
socket="veltra-e2e-$port"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    --no-config --debug >"$work/weston.out" 2>&1 </dev/null &
pids+=($!)
wait_until 20 test -S "$runtime/$socket" || { cat "$work/weston.out"; exit 1; }
wayland_session=(env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
    XDG_CURRENT_DESKTOP=weston)

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1

# 1. The window on X, the session Wayland.
(cd "$resources" && exec "${wayland_session[@]}" QT_QPA_PLATFORM=xcb HOME="$home" "$tracker" \
    >"$work/tracker.out" 2>&1) &
pid=$!
pids+=($pid)
window=$(find_window 20 --pid "$pid" --name "Veltra Tracker")
check "the window comes up" test -n "$window"
check "the line about the desktop names what is not tracked" grep -qx \
    "Desktop (Wayland): Not tracked on this desktop: activity, applications, websites and screenshots." \
    "$work/tracker.out"
sign_in ada@example.test "pass word"
check "signing in stores the employee" wait_until 20 rows_are employee 1
check "the dashboard comes up" wait_until 10 start_button_shows
check "Start opens a work session" bash -c "$(declare -f click_session_button session_button_y); \
    window=$window click_session_button"
check "the service knows the session" wait_until 20 rows_are work_sessions 1
session=$(local_sql "SELECT session_api_id FROM work_sessions")
employee=$(local_sql "SELECT id FROM employee")
# A tick that an earlier run stored: the upload loop still sends what is there.
local_sql "INSERT INTO employee_activity_logs (company_id, employee_id, work_session_id,
    minute_type, duration_seconds) VALUES (3, $employee, $session, 'ACTIVE', 1)"
open_app editor "Quarterly report"
activate_window "$app"
for _ in 1 2 3 4 5; do
    xdotool mousemove_relative 5 5 type --delay 30 "typed on the X display"
    sleep 2
done
# Long enough for two activity uploads (5 s) and a capture chain's first step (at Start).
sleep 4
session_ticks_at_service_are() {
    test "$(service_sql "SELECT count(*) FROM activity_groups WHERE work_session_id=$session")" = "$1"
}
check "the stored tick reaches the service" wait_until 10 session_ticks_at_service_are 1
check "and leaves the tracker" wait_until 10 rows_are employee_activity_logs 0
activate_window "$window"
check "Stop ends the session" bash -c "$(declare -f click_session_button session_button_y); \
    window=$window click_session_button"
check "Stop says so in a box" close_box Stopped
sleep 3  # a tracking loop would record its open segment at Stop
check "no tick, application or website record was ever made besides the stored one" \
    test "$(ever_committed employee_activity_logs):$(ever_committed application_usages):$(ever_committed website_usages)" = "1:0:0"
check "no screenshot was ever taken" test "$(ever_committed screenshots):$(ls "$home/VeltraTracker/screenshots" 2>/dev/null | wc -l)" = "0:0"
check "the service has no application, website or screenshot of the session" test \
    "$(service_sql "SELECT (SELECT count(*) FROM application_usages) || ':' || (SELECT count(*) FROM website_usages) || ':' || (SELECT count(*) FROM screenshots)")" = "0:0:0"
check "the service has only the stored tick" test \
    "$(service_sql "SELECT count(*) || ':' || coalesce(sum(total_seconds),0) FROM activity_groups")" = "1:1"
check "the service was sent no screenshot" bash -c "! grep -q 'screenshot/upload' '$work/service.out'"

activate_window "$window" key --clearmodifiers alt+F4
check "closing puts an icon in the StatusNotifier host" wait_until 10 has_tray_items 1
item=$(tray_item 1)
check "the icon's tool tip is the program's title" bash -c \
    "gdbus call --session --dest '$item' --object-path /StatusNotifierItem --method \
     org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip | grep -q 'Veltra Tracker APP'"
item_call "$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
check "activating the icon shows the window again" wait_until 10 window_shown
activate_window "$window" key --clearmodifiers alt+F4
check "closing again brings the icon back" wait_until 10 has_tray_items 2
item=$(tray_item 2)
menu=$(item_call "$item" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
exit_id=$(item_call "$item" "$menu" com.canonical.dbusmenu.GetLayout 0 -- -1 "@as []" |
    grep -o "(\([0-9]*\), {[^}]*'label': <'Exit'>" | grep -o '^([0-9]*' | tr -d '(')
check "the icon's menu has Exit" test -n "$exit_id"
item_call "$item" "$menu" com.canonical.dbusmenu.Event "${exit_id:-0}" clicked "<0>" 0 >/dev/null
if wait_until 10 bash -c "! kill -0 $pid 2>/dev/null"; then
    wait "$pid"
    code=$?
else
    code="still running"
    kill "$pid" 2>/dev/null
fi
check "Exit from the menu ends the program with code 0 (got $code)" test "$code" = 0

# 2. A native Wayland client: weston's protocol log shows what the window asks for.
(XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket exec weston-debug proto >"$work/proto.log" 2>&1) &
debug_pid=$!
pids+=($debug_pid)
# The stream is live once it carries a line: weston-debug's own requests after subscribing.
check "weston's protocol log streams" wait_until 20 grep -q '\]\[proto\] ' "$work/proto.log"
(cd "$resources" && exec env -u DISPLAY -u QT_QPA_PLATFORM "${wayland_session[@]}" HOME="$home" \
    "$tracker" >"$work/native.out" 2>&1) &
pid=$!
pids+=($pid)
check "the window is a Wayland client with the desktop entry's app id" wait_until 20 \
    grep -q 'set_app_id("veltra-tracker")' "$work/proto.log"
check "with the program's title" grep -q 'set_title("Veltra Tracker APP (1.7)")' "$work/proto.log"
check "through Qt's Wayland plugin" grep -q 'libqwayland' "/proc/$pid/maps"
check "and it keeps running" kill -0 "$pid"
kill "$pid" "$debug_pid" 2>/dev/null
finish
