#!/usr/bin/env bash
# A working day of the Windows program under wine, on Xvfb with openbox and a tray host, against
# the reference service over HTTPS with its certificate checked: the window comes up at 300x500,
# signs in from the keyboard, Start, three Windows applications in front in turn (one a browser)
# with input injected through SendInput, a screenshot, Stop, and closing hides the window to the
# tray. Then everything is checked at the service. The program is the Windows end-to-end build,
# whose loops run every few seconds; it runs in a wine prefix of its own, so its store is new.
# usage: windows_day.sh TRACKER_EXE SERVICE PKI PORT DESK_APPS_EXE  (DISPLAY: Xvfb with a tray host)
set -uo pipefail
tracker_exe=$1 service=$2 pki=$3 port=$4 desk_apps=$5
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/e2e_support.sh"

source "$here/wine_support.sh"
start_wine || exit 1
window_size() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
icons_before=$(tray_icons)

start_windows_tracker "$tracker_exe" "$work/tracker.out"
check "the window comes up" test -n "$window"
[ -n "$window" ] || { cat "$work/tracker.out"; finish; exit 1; }
check "at 300x500 (got $(window_size))" test "$(window_size)" = 300x500

sign_in_from_keyboard ada@example.test "pass word"
check "signing in from the keyboard stores the employee" wait_until 30 rows_are employee 1
check "the service checked the password" grep -q "/api/login 200" "$work/service.out"
check "the dashboard comes up" wait_until 15 start_button_shows
click_session_button
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
check "the service knows the session" wait_until 10 grep -q "work-session/create 200" "$work/service.out"
session=$(local_sql "SELECT session_api_id FROM work_sessions")
employee=$(local_sql "SELECT id FROM employee")

# The day's applications: the helper's windows, each in front for its seconds with the mouse
# moving and keys typed through SendInput. It reports how long each one was in front.
editor="Budget 2027.ods - Editor" browser="Quarterly plan - Mozilla Firefox"
notes="Überblick – Café ☕ Notizen"
wine "$desk_apps" 10 "$editor" 10 "$browser" 10 "$notes" >"$work/desk.out" 2>"$work/desk.err" </dev/null
desk_status=$?
check "the applications took their turns in front" test "$desk_status:$(wc -l <"$work/desk.out")" = 0:3
cat "$work/desk.err"
declare -A dwell
# A Windows program's lines end in CR LF.
while IFS=$'\t' read -r ms title; do dwell[${title%$'\r'}]=$ms; done <"$work/desk.out"

check "a screenshot reaches the service" wait_until 60 grep -q "screenshot/upload 200" "$work/service.out"

activate_window "$window"
click_session_button  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "Stop says so in a box" close_box Stopped
activate_window "$window"
xdotool key --clearmodifiers alt+F4
check "closing hides the window" \
    wait_until 10 bash -c "! xdotool search --onlyvisible --name '^Veltra Tracker' | grep -qx '$window'"
has_new_tray_icon() { test "$(tray_icons)" -gt "$icons_before"; }
check "its icon is in the tray" wait_until 10 has_new_tray_icon
check "the program lives on" kill -0 "$pid"
check "everything recorded reaches the service" wait_until 60 nothing_pending

# At the service: every row the tracker ever committed, once, under the right ids; the helper's
# windows under its executable's name, the browser's page as a website.
check_segments_arrived_once
editor_samples=$(samples_of application_usages window_title "$editor" desk_apps)
notes_samples=$(samples_of application_usages window_title "$notes" desk_apps)
browser_samples=$(samples_of website_usages domain "Quarterly plan")
check "the editor: process desk_apps, $editor_samples samples for ${dwell[$editor]:-?} ms" \
    about "$editor_samples" "${dwell[$editor]:-0}"
check "the non-ASCII title arrived intact: $notes_samples samples for ${dwell[$notes]:-?} ms" \
    about "$notes_samples" "${dwell[$notes]:-0}"
check "the browser's page as a website: $browser_samples samples for ${dwell[$browser]:-?} ms" \
    about "$browser_samples" "${dwell[$browser]:-0}"
check "no browser title was stored as an application" \
    test "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title LIKE '%Mozilla Firefox%'")" = 0

active=$(ticks ACTIVE) inactive=$(ticks INACTIVE)
check "one tick per sample, each once: $active active + $inactive inactive = $(ever_committed employee_activity_logs)" \
    test $((active + inactive)) = "$(ever_committed employee_activity_logs)"
check "the hooks saw the injected input: $active active ticks" test "$active" -ge 12

shots=$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee AND company_id=3 AND work_session_id=$session")
check "every screenshot arrived once ($shots)" test "$shots" = "$(ever_committed screenshots)"
check "every screenshot decodes at the display's size" screenshots_decode_at_screen_size
page=$(home_page)
check "the employer's home page shows the applications and the website" \
    bash -c 'grep -q "Budget 2027.ods - Editor" <<<"$1" && grep -q "Quarterly plan" <<<"$1" && grep -q "Notizen" <<<"$1"' _ "$page"
echo "segments: editor $editor_samples, browser $browser_samples, notes $notes_samples samples; ticks: $active active, $inactive inactive; screenshots: $shots"
finish
