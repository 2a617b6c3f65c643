#!/usr/bin/env bash
# The real program against the reference service behind a proxy that refuses one Stop, then one
# Start. After the refused Stop the session stays open at the service: recording pauses, and the
# next Start (which sends nothing) records for that session again. After an accepted Stop and a
# refused Start nothing more is recorded for the closed session, screenshots included, over the
# longest wait between two captures (12 s in this build).
# usage: refused_session_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 front_port=$5 titled_window=$6
port=$((front_port + 100))  # the service itself; the tracker talks to the proxy in front of it
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

longest_capture_wait=12
# What the tracker has committed so far: ticks, application segments, screenshots.
recorded() {
    echo "$(ever_committed employee_activity_logs) $(ever_committed application_usages) $(ever_committed screenshots)"
}
# Waits until the command's output has not changed for SECONDS in a row (TIMEOUT in all).
quiet_for() {  # quiet_for SECONDS TIMEOUT COMMAND...
    local last now since=$SECONDS end=$((SECONDS + $2))
    last=$("${@:3}")
    while [ $((SECONDS - since)) -lt "$1" ]; do
        [ $SECONDS -ge "$end" ] && return 1
        sleep 0.2
        now=$("${@:3}")
        [ "$now" = "$last" ] || { last=$now since=$SECONDS; }
    done
}
# The command's output stays what it is now for SECONDS.
stays_for() {  # stays_for SECONDS COMMAND...
    local first now end=$((SECONDS + $1))
    first=$("${@:2}")
    while [ $SECONDS -lt "$end" ]; do
        sleep 0.2
        now=$("${@:2}")
        [ "$now" = "$first" ] || { echo "  recorded: $first, then $now"; return 1; }
    done
}
at_service() {  # the session's ticks and screenshots at the service
    echo "$(ticks ACTIVE) $(ticks INACTIVE) $(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee AND work_session_id=$session")"
}
sessions_at_service() { service_sql "SELECT count(*) FROM work_sessions"; }
# "open" or "closed"; nothing when the service has no such session or cannot be read.
session_state_at_service() {
    service_sql "SELECT CASE WHEN coalesce(end_time, '') = '' THEN 'open' ELSE 'closed' END FROM work_sessions WHERE id=$session"
}
session_closed_at_service() { test "$(session_state_at_service)" = closed; }

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_proxy || exit 1
start_tracker "$work/tracker.out"
sign_in ada@example.test "pass word"
check "signing in stores the employee" wait_until 20 rows_are employee 1
wait_until 10 start_button_shows
open_app editor "Budget 2027.ods - Editor"
click_session_button
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
employee=$(local_sql "SELECT id FROM employee")
session=$(local_sql "SELECT session_api_id FROM work_sessions")
# The service holds more of the session's ticks and screenshots than the tracker had committed
# before: `more_than TICKS SCREENSHOTS`.
more_than() {
    local active inactive shots
    read -r active inactive shots <<<"$(at_service)"
    [ $((active + inactive)) -gt "$1" ] && [ "$shots" -gt "$2" ]
}
check "the session's ticks and first screenshot arrive" wait_until 30 more_than 0 0

# A refused Stop: the session stays open at the service, and recording pauses.
echo "refuse /api/work-session/stop" >"$work/mode"
click_session_button
check "the refused Stop shows its error box" close_box Error
check "the proxy refused that one request" test "$(cat "$work/mode")" = pass
check "the session stays open at the service" test "$(session_state_at_service)" = open
check "after the refused Stop recording pauses (nothing new for ${longest_capture_wait} s and more)" \
    quiet_for $((longest_capture_wait + 2)) 60 recorded

# Start again: no request; the same session records again, screenshots included.
read -r ticks_before _ shots_before <<<"$(recorded)"
click_session_button
check "the Start after it records ticks and screenshots that arrive for the same session" \
    wait_until 40 more_than "$ticks_before" "$shots_before"
check "and sends no request: one session at the service" test "$(sessions_at_service)" = 1
check "and one session in the tracker's store" rows_are work_sessions 1

# An accepted Stop closes the session; a new Start opens another, whose loops run.
click_session_button
check "the accepted Stop closes the session at the service" wait_until 20 session_closed_at_service
check "and says so" close_box Stopped
click_session_button
check "a new Start opens a second session" wait_until 20 rows_are work_sessions 2
session=$(local_sql "SELECT session_api_id FROM work_sessions ORDER BY id DESC LIMIT 1")
check "its ticks and first screenshot arrive" wait_until 30 more_than 0 0

# Its accepted Stop, then a Start that the service refuses: the closed session records nothing
# more, not even at its capture timer.
click_session_button
check "the accepted Stop closes the second session at the service" wait_until 20 session_closed_at_service
check "and says so" close_box Stopped
echo "refuse /api/work-session/create" >"$work/mode"
click_session_button
check "the refused Start shows its error box" close_box Error
check "the proxy refused that one request" test "$(cat "$work/mode")" = pass
closed=$(recorded)
check "nothing more is recorded for the closed session over the longest capture wait" \
    stays_for $((longest_capture_wait + 2)) recorded
check "everything recorded reaches the service" wait_until 60 nothing_pending
employee_at_service() {  # all of the employee's ticks and screenshots at the service
    echo "$(service_sql "SELECT CAST(TOTAL(total_seconds) AS INTEGER) FROM activity_groups WHERE employee_id=$employee")" \
        "$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee")"
}
read -r ticks_closed _ shots_closed <<<"$closed"
check "the service holds exactly what was recorded until the session closed ($(employee_at_service))" \
    test "$(employee_at_service)" = "$ticks_closed $shots_closed"
check "two sessions at the service" test "$(sessions_at_service)" = 2
finish
