#!/usr/bin/env bash
# A working day of the real program under Xvfb against the reference service, driven only
# through the window and the desktop: sign in, Start, work in three applications (one a browser,
# one with a non-ASCII title) with mouse and keyboard, go idle, lose the service for several
# upload rounds and get it back, Stop, close to the tray. Then everything is checked at the
# service: every segment, the ticks per type and every screenshot, each exactly once and under
# the right ids. The program is the end-to-end build, whose loops run every few seconds.
# usage: day_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW PING_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 ping_window=$7
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_tracker "$work/tracker.out"
check "the login screen comes up" test -n "$window"
sign_in_and_start ada@example.test "pass word"

# Three applications, each an executable of its own name: the process name is what the tracker
# reports.
open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app
open_app notes "Überblick – Café ☕ Notizen" && notes=$app

declare -A dwell  # milliseconds each title was in front, to compare with the samples recorded
current="" since=0
now_ms() { date +%s%3N; }
front() {  # front WINDOW TITLE: brings the window to the front, counting each title's time there
    local now
    now=$(now_ms)
    [ -n "$current" ] && dwell[$current]=$((${dwell[$current]:-0} + now - since))
    activate_window "$1"
    current=$2
    since=$(now_ms)
}
work_in() {  # work_in WINDOW TITLE SECONDS: in front, with the mouse moving and keys typed
    front "$1" "$2"
    local from=$SECONDS
    while [ $((SECONDS - from)) -lt "$3" ]; do
        xdotool mousemove_relative -- 7 5
        xdotool type --delay 40 "note "
        xdotool mousemove_relative -- -7 -5
        sleep 0.3
    done
}
max_ping=0
ping_now() {
    local ms
    ms=$("$ping_window" "$window" 5000) || ms=5000
    [ "$ms" -gt "$max_ping" ] && max_ping=$ms
}

# The editor is in front in three stints (with the idle and the offline one), the others in two.
work_in "$editor" "Budget 2027.ods - Editor" 8
work_in "$browser" "Quarterly plan - Mozilla Firefox" 8
work_in "$notes" "Überblick – Café ☕ Notizen" 8
# Idle: no input for more than 10 s gives INACTIVE ticks; idle until two of them are at the
# service (a tick every 2 s, an upload every 5 s).
inactive_before=$(ticks INACTIVE)
inactive_ticks_arrived() { test "$(ticks INACTIVE)" -ge $((inactive_before + 2)); }
front "$editor" "Budget 2027.ods - Editor"
check "going idle gives inactive ticks at the service" wait_until 60 inactive_ticks_arrived

# Offline for several upload rounds (every 5 and 6 s here) and at least one capture.
stop_service
offline_from=$(date +%s)
ping_now
work_in "$browser" "Quarterly plan - Mozilla Firefox" 8
ping_now
work_in "$notes" "Überblick – Café ☕ Notizen" 8
ping_now
work_in "$editor" "Budget 2027.ods - Editor" 6
ping_now
check "the tracker kept what it recorded offline" test "$(rows application_usages)" -ge 2
start_service || exit 1
# A window manager takes a window that has not answered its ping within 5 s for hung.
check "the window answered every ping while offline (slowest ${max_ping} ms of the window manager's 5000)" \
    test "$max_ping" -lt 5000

front "$window" "Veltra Tracker APP (1.7)"
click_session_button  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "Stop says so in a box" close_box Stopped
activate_window "$window" key --clearmodifiers alt+F4
check "closing hides the window" wait_until 10 bash -c "! xdotool search --onlyvisible --pid $pid --name 'Veltra Tracker APP' | grep -qx '$window'"
check "everything recorded reaches the service" wait_until 60 nothing_pending

# At the service: every row the tracker ever committed, once, under the right ids.
check_segments_arrived_once

editor_samples=$(samples_of application_usages window_title "Budget 2027.ods - Editor" editor)
notes_samples=$(samples_of application_usages window_title "Überblick – Café ☕ Notizen" notes)
browser_samples=$(samples_of website_usages domain "Quarterly plan")
check "the editor's segments: process editor, $editor_samples samples for ${dwell["Budget 2027.ods - Editor"]} ms" \
    about "$editor_samples" "${dwell["Budget 2027.ods - Editor"]}" 3
check "the non-ASCII title arrived intact: $notes_samples samples for ${dwell["Überblick – Café ☕ Notizen"]} ms" \
    about "$notes_samples" "${dwell["Überblick – Café ☕ Notizen"]}" 2
check "the browser's page as a website: $browser_samples samples for ${dwell["Quarterly plan - Mozilla Firefox"]} ms" \
    about "$browser_samples" "${dwell["Quarterly plan - Mozilla Firefox"]}" 2
check "no browser title was stored as an application" test "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title LIKE '%Mozilla Firefox%'")" = 0

active=$(ticks ACTIVE) inactive=$(ticks INACTIVE)
check "one tick per sample, each once: $active active + $inactive inactive = $(ever_committed employee_activity_logs)" \
    test $((active + inactive)) = "$(ever_committed employee_activity_logs)"
check "the idle time gave inactive ticks ($inactive)" test "$inactive" -ge 2
check "the work gave active ticks ($active)" test "$active" -ge 20

shots=$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee AND company_id=3 AND work_session_id=$session")
check "every screenshot arrived once ($shots)" test "$shots" = "$(ever_committed screenshots)"
check "at least four captures in the day" test "$shots" -ge 4
check "every screenshot decodes at the display's size" screenshots_decode_at_screen_size

page=$(home_page)
check "the employer's home page shows the applications and the website" \
    bash -c 'grep -q "Budget 2027.ods - Editor" <<<"$1" && grep -q "Quarterly plan" <<<"$1" && grep -q "Notizen" <<<"$1"' _ "$page"
echo "segments: editor $editor_samples, browser $browser_samples, notes $notes_samples samples; ticks: $active active, $inactive inactive; screenshots: $shots"
finish
