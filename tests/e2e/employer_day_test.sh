#!/usr/bin/env bash
# A working day with what ordinary days bring, then the employer's day page of it in headless
# Chromium held against what the test did. The service holds a session the employee left open
# the day before. The real program (the end-to-end build) under Xvfb signs in and starts; the
# employee works in an editor, a browser page and a notes program, goes idle, works on while the
# service is away for several upload rounds, and the program is killed (SIGKILL) right after it
# recorded a long stay; restarted, it is started again, the screen locks (a stand-in for the
# desktop's screen saver on a session bus of the test's own, started after the program) while
# the keyboard stays busy, the program is held for 40 s (SIGSTOP, as a machine asleep), and the
# employee stops. The test records the time of everything it does (day_record_check.py says how
# it counts); the page's totals per application and website, per kind of tick, its worked time
# and each 10-minute block's share must agree with that record within a sample per stint, and
# the page with the service's database (day_page_check.py). Yesterday's page counts the session
# left open up to its last row, and today's counts nothing of it.
# usage: employer_day_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW SCREEN_SAVER_STANDIN
#                             DBUS_DAEMON
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 standin=$7 dbus_daemon=$8
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/e2e_support.sh"
export TZ=Europe/Berlin
start_test_session_bus "$dbus_daemon" || exit 1

record="$work/record"
now_ms() { date +%s%3N; }
note() { echo "$(now_ms) $*" >>"$record"; }
tracker_app=$(basename "$tracker")  # the tracker's own window is recorded under its executable

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1

# Yesterday, 09:00 to 10:00 local time, a tracker recorded an hour in the editor and never
# stopped its session. It is put there through the service's own API, which takes a session's
# start and each row's time as the client gives them: the rows are those a tracker sends, ten
# minutes of the editor per segment and one ACTIVE tick group per five minutes of UTC.
api() { curl -s --cacert "$pki/ca.pem" "https://127.0.0.1:$port/api/$1" "${@:2}"; }
json_field() { python3 -c "import json, sys; print(json.load(sys.stdin)$1)"; }
today=$(date +%F)
yesterday=$(date -d "$today - 1 day" +%F)
login=$(api login -H "Content-Type: application/json" -d '{"email":"ada@example.test","password":"pass word"}')
employee=$(json_field "['data']['id']" <<<"$login")
token=$(json_field "['data']['active_token']" <<<"$login")
left_open=$(api work-session/create --data-urlencode "employee_id=$employee" \
    --data-urlencode "active_token=$token" --data-urlencode "company_id=3" \
    --data-urlencode "session_start=$(utc_of_local "$yesterday 09:00")" | json_field "['data']['id']")
document=$(python3 - "$employee" "$token" "$left_open" "$(utc_of_local "$yesterday 09:00")" <<'PY'
import datetime, json, sys
employee, token, session, start = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
at = lambda s: (datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")
                + datetime.timedelta(seconds=s)).strftime("%Y-%m-%d %H:%M:%S")
print(json.dumps({
    "employee_id": employee, "active_token": token,
    "applications": [[i, 3, employee, session, "editor", "Budget 2027.ods - Editor", 300,
                      at(600 * i)] for i in range(1, 7)],
    "websites": [],
    "activities": [[150 * i, 3, employee, session, "ACTIVE", 150, at(300 * i - 2)]
                   for i in range(1, 13)]}))
PY
)
answer=$(api upload/employee-activity -H "Content-Type: application/json" -d "$document")
check "yesterday's hour of rows is at the service" grep -q '"applications":6,"websites":0,"activities":12' <<<"$answer"
check "yesterday's session is left open" test "$(service_sql "SELECT count(*) FROM work_sessions WHERE id=$left_open AND end_time IS NULL")" = 1

start_tracker "$work/tracker.out"
check "the login screen comes up" test -n "$window"
# The desktop's screen saver service starts after the program, as a session's autostart may.
start_screen_saver "$standin" || exit 1
check "the program asks the screen saver that started after it" \
    wait_until 10 grep -qx "GetActive from $pid" "$work/saver.out"
# Every tick and segment the tracker stores is kept aside with its own time: the idle stretch is
# waited for by its INACTIVE ticks, the kill by a segment, and day_page_check.py holds the page's
# blocks against the ticks' times.
check "the tracker's ticks and segments are kept aside" sqlite3 -cmd ".timeout 5000" "$db" \
    "CREATE TABLE kept_ticks (minute_type TEXT, created_at TEXT);
     CREATE TRIGGER keep_ticks AFTER INSERT ON employee_activity_logs
     BEGIN INSERT INTO kept_ticks VALUES (NEW.minute_type, NEW.created_at); END;
     CREATE TABLE kept_segments (window_title TEXT);
     CREATE TRIGGER keep_segments AFTER INSERT ON application_usages
     BEGIN INSERT INTO kept_segments VALUES (NEW.window_title); END"
sign_in ada@example.test "pass word"
check "signing in stores the employee" wait_until 20 rows_are employee 1
wait_until 10 start_button_shows

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app
open_app notes "Field notes - Notes" && notes=$app
front() {  # front WINDOW KIND NAME: in front, recorded under the application's or site's name
    activate_window "$1"
    note front "$2" "$3"
}
typing() {  # typing SECONDS [UNTIL_COMMAND...]: the keyboard and the mouse busy in the window in
    # front for SECONDS, or until the command succeeds
    local from=$SECONDS
    note input_from
    while [ $((SECONDS - from)) -lt "$1" ]; do
        [ $# -gt 1 ] && "${@:2}" && break
        xdotool mousemove_relative -- 7 5
        xdotool type --delay 40 "note "
        xdotool mousemove_relative -- -7 -5
        sleep 0.3
    done
    note input_to
}
work_in() { front "$1" "$2" "$3" && typing "$4"; }  # work_in WINDOW KIND NAME SECONDS
session_button() {  # session_button start|end: Start or Stop, from the tracker's window
    front "$window" application "$tracker_app"
    note input_from
    click_session_button
    note "$1"
    note input_to
}
start_session() {  # start_session N: Start, which opens the day's Nth session
    session_button start
    check "Start opens session $1" wait_until 20 rows_are work_sessions "$1"
}

# The first session: three windows, an idle stretch, an offline stretch, a kill.
start_session 1
work_in "$editor" application editor 8
work_in "$browser" website "Quarterly plan" 8
# Idle in the notes: no input until six INACTIVE ticks are stored (after 10 s without input).
front "$notes" application notes
idle_from=$(local_sql "SELECT count(*) FROM kept_ticks WHERE minute_type='INACTIVE'")
check "the idle stretch is recorded as INACTIVE ticks" wait_until 90 bash -c \
    "[ \$(sqlite3 -cmd '.timeout 5000' '$db' \"SELECT count(*) FROM kept_ticks WHERE minute_type='INACTIVE'\") -ge $((idle_from + 6)) ]"
typing 6
# Offline for several upload rounds (every 5 s here).
stop_service
note offline
work_in "$browser" website "Quarterly plan" 8
work_in "$editor" application editor 8
segments_kept() { local a w; a=$(rows application_usages) && w=$(rows website_usages) && [ $((a + w)) -ge 2 ]; }
check "the tracker kept the segments it recorded offline" segments_kept
start_service || exit 1
note online
# The kill comes right after the tracker stored a segment of the editor's stay (one every 10 s),
# so that it loses no more than the sample in progress of which window was in front.
editor_segments() { local_sql "SELECT count(*) FROM kept_segments WHERE window_title='Budget 2027.ods - Editor'"; }
editor_before=$(editor_segments)
more_editor_segments() { test "$(editor_segments)" -gt "$editor_before"; }
typing 15 more_editor_segments
kill -9 "$pid"
note end
wait "$pid" 2>/dev/null
check "the kill came right after a segment of the editor was stored" more_editor_segments

# The second session, after a restart: a lock, a sleep, and Stop.
start_tracker "$work/tracker.out"
check "the restarted tracker comes back signed in" wait_until 20 start_button_shows
start_session 2
work_in "$editor" application editor 8
# The lock: the lock screen's window in front, and the keyboard busy, while locked.
saver lock
note lock
open_app locker "Screen locked" && locker=$app
front "$locker" application locker
typing 16
timeout 10 xdotool windowunmap --sync "$locker" 2>/dev/null
front "$editor" application editor
saver unlock
note unlock
typing 6
# The sleep: the program held for 40 s with the notes in front, and no input meanwhile.
work_in "$notes" application notes 6
kill -STOP "$pid"
note pause
sleep 40
kill -CONT "$pid"
note resume
typing 6
session_button end  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "Stop says so in a box" close_box Stopped
check "everything recorded reaches the service" wait_until 60 nothing_pending
echo "the day as the test did it:"
sed "s/^/  /" "$record"

# The pages of the day and of the day before, as the employer sees them.
first_ms=$(head -1 "$record" | cut -d' ' -f1)
day=$(date -d "@$((first_ms / 1000))" +%F)
day_start=$(utc_of_local "$day 00:00")
day_end=$(utc_of_local "$day 00:00 + 1 day")
browse_day "$employee" "$day" --dump-dom >"$work/dom.html"
check "Chromium rendered the day page" grep -q 'id="timeline"' "$work/dom.html"
browse_day "$employee" "$day" --screenshot="$work/day.png" >/dev/null
python3 "$here/day_page_check.py" "$work/dom.html" "$work/day.png" "$sdb" "$employee" \
    "$day_start" "$day_end" "$db"
check "the rendered page agrees with the service's database" test $? = 0
python3 "$here/day_record_check.py" "$record" "$work/dom.html" "$day_start" "$day_end"
check "the rendered page agrees with what the test did" test $? = 0

browse_day "$employee" "$yesterday" --dump-dom >"$work/yesterday.html"
total_on() { sed -n "s/.*id=\"total-$2\" data-seconds=\"\([0-9]*\)\".*/\1/p" "$1"; }
check "yesterday's page counts the session left open up to its last row: worked $(total_on "$work/yesterday.html" worked) s of 3600" \
    test "$(total_on "$work/yesterday.html" worked)" = 3600
check "yesterday's page has its hour of ACTIVE ticks and of the editor" test \
    "$(total_on "$work/yesterday.html" active) $(total_on "$work/yesterday.html" applications)" = "3600 3600"
[ "$failures" -eq 0 ] || {
    echo "the day's work sessions on the page:"
    sed -n '/<table id="sessions"/,/<\/table>/p' "$work/dom.html"
    echo "chromium's errors:"
    tail -20 "$work/chromium.err"
}
finish
