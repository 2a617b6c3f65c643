#!/usr/bin/env bash
# The real program in GNOME's Wayland session: GNOME Shell 43 runs headless in a session bus of
# its own, with the program's Shell extension enabled and the desktop portal. The tracker's
# window is on the test's X display, so that the test can drive it, while the session it reads
# is GNOME's: a native Wayland window in front, pointer input through Mutter, screenshots
# through the portal. At the first Start the program explains its screenshots before GNOME's
# prompt, which the test answers with the keyboard. Everything reaches the service: the native
# window's segment under its process name, active ticks, and screenshots of GNOME's monitor.
# scripts/install-deps.sh installs GNOME Shell and the portal.
# usage: gnome_day_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW GNOME_TEST_FOLDER
#        EXTENSION_FOLDER   (DISPLAY: Xvfb with a window manager)
# It runs itself again inside the session (tests/gnome/gnome_session.sh), with --in-session.
set -uo pipefail
[ "${1:-}" = --in-session ] && arguments=("${@:2}") || arguments=("$@")
tracker=${arguments[0]} service=${arguments[1]} resources=${arguments[2]} pki=${arguments[3]}
port=${arguments[4]} titled_window=${arguments[5]} gnome_tests=${arguments[6]} extension=${arguments[7]}
uuid=veltra-tracker@veltra.example

if [ "${1:-}" != --in-session ]; then
    command -v dwebp >/dev/null || { echo "dwebp is not installed: run scripts/install-deps.sh"; exit 1; }
    # The session's home, which GNOME Shell's user must be able to read: the extension, and
    # the service's key.
    outer=$(mktemp -d /tmp/tracker-gnome-day-XXXXXX)
    mkdir -p "$outer/pki" "$outer/.local/share/gnome-shell/extensions"
    cp "$pki/server.pem" "$pki/server.key" "$pki/ca.pem" "$outer/pki/"
    cp -r "$extension" "$outer/.local/share/gnome-shell/extensions/$uuid"
    "$gnome_tests/gnome_session.sh" "$outer" bash "$0" --in-session "$tracker" "$service" \
        "$resources" "$outer/pki" "$port" "$titled_window" "$gnome_tests" "$extension"
    code=$?
    rm -rf "$outer"
    exit $code
fi
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
source "$gnome_tests/gnome_waits.sh"
remote_input() { gjs "$gnome_tests/remote_input.js" "$@" 2>>"$work/remote.log"; }

# What the program asks of the portal, and the portal's answers, as the bus carries them.
dbus-monitor --session "type='method_call',interface='org.freedesktop.portal.Screenshot'" \
    "type='signal',interface='org.freedesktop.portal.Request',member='Response'" \
    >"$work/portal.log" 2>&1 &
pids+=($!)
# It prints the bus's greeting once it is monitoring.
gnome_wait_until 10 grep -q NameAcquired "$work/portal.log" || { echo "dbus-monitor did not start"; cat "$work/portal.log"; exit 1; }
screenshot_calls() { grep -c 'interface=org.freedesktop.portal.Screenshot; member=Screenshot$' "$work/portal.log"; }
# The files the portal said it wrote (the uri of each Response), one path a line.
portal_files() {
    grep -o 'string "file://[^"]*"' "$work/portal.log" | sed 's/^string "file:\/\///; s/"$//' |
        python3 -c 'import sys, urllib.parse; [print(urllib.parse.unquote(l.rstrip("\n"))) for l in sys.stdin]'
}
session_rows() {  # the service's work sessions: "open" or "closed" for each
    service_sql "SELECT group_concat(CASE WHEN end_time IS NULL THEN 'open' ELSE 'closed' END, ' ') FROM (SELECT end_time FROM work_sessions ORDER BY id)"
}
session_rows_are() { test "$(session_rows)" = "$1"; }

gnome-extensions enable "$uuid"
check "the extension is up" gdbus wait --session --timeout 20 com.veltra.Tracker.Shell

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
(cd "$resources" && exec env XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=xcb HOME="$home" \
    "$tracker" >"$work/tracker.out" 2>&1) &
pid=$!
pids+=($pid)
window=$(find_window 20 --pid "$pid" --name "Veltra Tracker")
check "the window comes up" test -n "$window"
# Without it nothing below can pass: end at once, with what the program said.
[ -n "$window" ] || { tail -n 20 "$work/tracker.out"; finish; exit 1; }
check "everything is tracked on GNOME with the extension (no line about the desktop)" \
    bash -c "! grep -q '^Desktop' '$work/tracker.out'"
sign_in ada@example.test "pass word"
check "the dashboard comes up" wait_until 20 start_button_shows

GDK_BACKEND=wayland gjs "$gnome_tests/wayland_window.js" "Quarterly report" 2>>"$work/window.log" &
pids+=($!)
# The window in front as GNOME Shell reports it, through the extension.
report_in_front() {
    gdbus call --session --dest com.veltra.Tracker.Shell --object-path /com/veltra/Tracker/Shell \
        --method com.veltra.Tracker.Shell.GetFocusedWindow 2>/dev/null | grep -q "'Quarterly report'"
}
wait_until 20 report_in_front
click_session_button
check "Start opens a work session at the service" wait_until 20 session_rows_are open
check "the first Start explains the screenshots first" wait_until 20 box_shown Screenshots
sleep 2  # room for a call that should not be made to show on the bus
no_prompt() { ! gnome_prompt_is_up; }
check "while the explanation is open, GNOME's prompt is not up" no_prompt
check "and the portal is asked for no screenshot ($(screenshot_calls) calls)" test "$(screenshot_calls)" = 0
check "and nothing is captured" test "$(ever_committed screenshots)" = 0
check "the explanation closes" close_box Screenshots
check "GNOME's prompt comes up" wait_until 60 gnome_prompt_is_up
check "the portal is asked for a screenshot once the explanation is closed" test "$(screenshot_calls)" -ge 1
remote_input key 0xff09
remote_input key 0xff0d
remote_input pointer 30
# (A function, so that each try counts again.)
committed_at_least() { test "$(ever_committed "$1")" -ge "$2"; }
check "a screenshot is taken once the user allowed it" wait_until 30 committed_at_least screenshots 1
remote_input pointer 30
# GNOME's prompt held the focus: the report is in front again before the time counted on it.
wait_until 20 report_in_front
# Time is counted on it: three more samples (a tick each, every 2 s) after it is in front again;
# its segment reaches the service once Stop ends it.
ticks_then=$(ever_committed employee_activity_logs)
check "the tracker samples the desktop with the report in front" \
    wait_until 60 committed_at_least employee_activity_logs $((ticks_then + 3))
activate_window "$window"
click_session_button
check "Stop ends the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "its row is closed ($(session_rows))" wait_until 10 session_rows_are closed
check "Stop says so in a box" close_box Stopped
check "everything is uploaded" wait_until 40 nothing_pending
session=$(local_sql "SELECT session_api_id FROM work_sessions")
# Stop records the segment still open (the report's) after the ticks: wait for it to arrive.
report_segment_arrived() {
    test "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title='Quarterly report' AND app_name='gjs-console' AND work_session_id=$session")" -ge 1
}
check "the native window's segment under its process name" wait_until 40 report_segment_arrived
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
files_gone() {  # every file the portal answered with, and at least one
    local file count=0
    while IFS= read -r file; do
        count=$((count + 1))
        [ -e "$file" ] && { echo "  the portal's $file is still there" >&2; return 1; }
    done < <(portal_files)
    [ $count -ge 1 ] || { echo "  no file in the portal's answers" >&2; return 1; }
}
check "the files the portal answered with are gone ($(portal_files | wc -l))" files_gone
kill "$pid" 2>/dev/null
finish
