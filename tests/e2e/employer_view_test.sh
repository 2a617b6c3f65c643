#!/usr/bin/env bash
# The employer's day page of a day that the real program recorded, opened in a real browser:
# the tracker (the end-to-end build) under Xvfb signs in, works in an editor, a browser and a
# notes program, goes idle, and stops; then headless Chromium, trusting only the test server's
# key, loads the day page with the employer's login, and the page it rendered (its DOM and a
# screenshot) is checked against the service's database (tests/e2e/day_page_check.py). The
# service runs in Berlin time, so the page's times and offset are not UTC's.
# usage: employer_view_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW [PICTURE]
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 picture_copy=${7:-}
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
export TZ=Europe/Berlin

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_tracker "$work/tracker.out"
check "the login screen comes up" test -n "$window"
# Every tick the tracker deletes once the service took it is kept aside with its own time, so
# that the page's blocks can be held against the times the ticks were recorded at.
check "the tracker's ticks are kept aside as they leave" sqlite3 -cmd ".timeout 5000" "$db" \
    "CREATE TABLE kept_ticks (minute_type TEXT, created_at TEXT);
     CREATE TRIGGER keep_ticks BEFORE DELETE ON employee_activity_logs
     BEGIN INSERT INTO kept_ticks VALUES (OLD.minute_type, OLD.created_at); END"
idle_ticks() {
    local_sql "SELECT (SELECT count(*) FROM kept_ticks WHERE minute_type='INACTIVE') +
                      (SELECT count(*) FROM employee_activity_logs WHERE minute_type='INACTIVE')"
}
sign_in_and_start ada@example.test "pass word"

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app
open_app notes "<b>Notes</b> & \"quotes\"" && notes=$app
work_in() {  # work_in WINDOW SECONDS: in front, with the mouse moving and keys typed
    activate_window "$1"
    local from=$SECONDS
    while [ $((SECONDS - from)) -lt "$2" ]; do
        xdotool mousemove_relative -- 7 5
        xdotool type --delay 40 "note "
        xdotool mousemove_relative -- -7 -5
        sleep 0.3
    done
}
work_in "$editor" 12
work_in "$browser" 8
work_in "$notes" 6
work_in "$editor" 6
idle_from=$(idle_ticks)
# Idle: after 10 s without input the samples are INACTIVE; six of them are waited for.
idle_recorded() { test "$(idle_ticks)" -ge $((idle_from + 6)); }
check "the idle stretch is recorded as INACTIVE ticks" wait_until 90 idle_recorded
check "two screenshots reached the service" wait_until 60 bash -c \
    "[ \$(sqlite3 -cmd '.timeout 5000' '$sdb' 'SELECT count(*) FROM screenshots') -ge 2 ]"
activate_window "$window"
click_session_button  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "Stop says so in a box" close_box Stopped
check "everything recorded reaches the service" wait_until 60 nothing_pending

# The local day of the session, and where it begins and ends in UTC.
employee=$(service_sql "SELECT id FROM employees WHERE email='ada@example.test'")
started=$(service_sql "SELECT start_time FROM work_sessions WHERE employee_id=$employee")
day=$(date -d "$started UTC" +%F)
day_start=$(date -u -d "$(date -d "$day 00:00" --iso-8601=seconds)" '+%F %T')
day_end=$(date -u -d "$(date -d "$day 00:00 + 1 day" --iso-8601=seconds)" '+%F %T')

browse_day "$employee" "$day" --dump-dom >"$work/dom.html"
check "Chromium rendered the day page" grep -q 'id="timeline"' "$work/dom.html"
check "the page names the day's offset" grep -qE "UTC\+0[12]:00 \(CES?T\)" "$work/dom.html"
check "the tracker's title stays text" bash -c "grep -q \"&lt;b&gt;Notes&lt;/b&gt; &amp;\" \"\$1\" && ! grep -q \"<b>Notes\" \"\$1\"" _ "$work/dom.html"
browse_day "$employee" "$day" --screenshot="$work/day.png" >/dev/null
check "Chromium took a picture of the page" test -s "$work/day.png"
python3 "$(dirname "${BASH_SOURCE[0]}")/day_page_check.py" "$work/dom.html" "$work/day.png" \
    "$sdb" "$employee" "$day_start" "$day_end" "$db"
check "the rendered page agrees with the service's database" test $? = 0
[ -n "$picture_copy" ] && cp "$work/day.png" "$picture_copy"
[ "$failures" -eq 0 ] || { echo "chromium's errors:"; tail -20 "$work/chromium.err"; }
finish
