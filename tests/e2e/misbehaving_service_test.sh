#!/usr/bin/env bash
# The real program against a service that misbehaves while a session runs: its API answers
# with 500, with an HTML page, with a reset connection, with a body that never ends, and not at
# all (the connectivity probe's page still answers, so that the uploads meet each of these). The
# loops go on, uploads meet every kind, nothing is lost or dropped on the way, the window keeps
# answering (but for Stop's own bounded wait), and once the service behaves again everything
# recorded arrives, exactly once.
# usage: misbehaving_service_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW PING_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 front_port=$5 titled_window=$6 ping_window=$7
port=$((front_port + 100))  # the service itself; the tracker talks to the proxy in front of it
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_proxy || exit 1
start_tracker "$work/tracker.out"
sign_in ada@example.test "pass word"
check "signing in through the proxy stores the employee" wait_until 20 rows_are employee 1
wait_until 10 start_button_shows
click_session_button
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
employee=$(local_sql "SELECT id FROM employee")

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app

# An upload (activity or screenshot) met the mode at the proxy.
upload_met() { grep -qE "^$1 /api/(upload/employee-activity|screenshot/upload)\$" "$work/proxy.out"; }
# What the tracker sent and saw accepted, per kind (ticks, application and website segments,
# screenshots): the rows it committed and no longer holds, read in one transaction.
sent_and_accepted() {
    local kind query=""
    for kind in employee_activity_logs application_usages website_usages screenshots; do
        query+="(coalesce((SELECT seq FROM sqlite_sequence WHERE name='$kind'), 0) - (SELECT count(*) FROM $kind)) || ' ' || "
    done
    local_sql "SELECT $query ''"
}
held_by_service() {  # the same at the service: ticks (a second each), segments, screenshots
    local kind query="coalesce((SELECT sum(total_seconds) FROM activity_groups WHERE employee_id=$employee), 0) || ' ' || "
    for kind in application_usages website_usages screenshots; do
        query+="(SELECT count(*) FROM $kind WHERE employee_id=$employee) || ' ' || "
    done
    service_sql "SELECT $query ''"
}
service_holds_what_was_sent() {
    local sent
    sent=$(sent_and_accepted)
    [ -n "$sent" ] && [ "$sent" = "$(held_by_service)" ]
}
slowest=0
work_and_ping() {  # work_and_ping SECONDS MODE: switch windows, move the mouse, ping the tracker,
    # for SECONDS and then until an upload met the mode (45 s more at most: an upload that met
    # the mode before may hold its loop for its 20 s bound)
    local from=$SECONDS ms
    slowest=0
    while [ $((SECONDS - from)) -lt "$1" ] ||
        { ! upload_met "$2" && [ $((SECONDS - from)) -lt $(($1 + 45)) ]; }; do
        for id in "$editor" "$browser"; do
            xdotool windowactivate "$id" 2>/dev/null
            xdotool mousemove_relative -- 4 3
            ms=$("$ping_window" "$window" 5000) || ms=5000
            [ "$ms" -gt "$slowest" ] && slowest=$ms
            sleep 1.5
        done
    done
}
# Each misbehaving answer passes nothing on and must not be taken for an acceptance: across
# each mode the service holds exactly what the tracker sent and no longer holds, no more, no less.
# Ticks and a screenshot: the first rounds of both upload loops.
holds_ticks_and_a_screenshot() {
    local ticks shots
    read -r ticks _ _ shots <<<"$(held_by_service)"
    [ "${ticks:-0}" -gt 0 ] && [ "${shots:-0}" -gt 0 ] && service_holds_what_was_sent
}
check "before the service misbehaves, it holds ticks and a screenshot, exactly what the tracker sent" \
    wait_until 40 holds_ticks_and_a_screenshot
for mode in 500 html reset endless silent; do
    echo "$mode" >"$work/mode"
    work_and_ping 14 "$mode"
    check "answers '$mode': an upload met it" upload_met "$mode"
    check "answers '$mode': the window kept answering (slowest ${slowest} ms of the window manager's 5000)" test "$slowest" -lt 5000
    check "answers '$mode': the service still holds exactly what the tracker sent and no longer holds ($(held_by_service)of $(sent_and_accepted))" \
        service_holds_what_was_sent
done

# Stop while the service is silent: the window waits for Stop's bound (10 s, the bound of the
# requests the window waits for), then says so.
xdotool windowactivate --sync "$window" 2>/dev/null
stop_y=$(session_button_y)
stop_at=$(date +%s%3N)
xdotool mousemove --window "$window" 150 "$stop_y" click 1
wait_until 40 box_shown Error
frozen=$(($(date +%s%3N) - stop_at))
# Not before the bound, and well before the bound on a request's single waits (20 s) would end it.
check "Stop against a silent service ends in an error box once its bound is over (${frozen} ms from the click; 10000 and room)" \
    test "$frozen" -ge 10000 -a "$frozen" -lt 20000
check "the error box closes" close_box Error

echo pass >"$work/mode"
check "once the service behaves, everything recorded arrives" wait_until 150 nothing_pending
client_ids() {
    service_sql "SELECT group_concat(client_row_id) FROM (SELECT client_row_id FROM $1 WHERE employee_id=$employee ORDER BY client_row_id)"
}
received_ticks=$(service_sql "SELECT CAST(TOTAL(total_seconds) AS INTEGER) FROM activity_groups WHERE employee_id=$employee")
check "every application segment arrived exactly once" test "$(client_ids application_usages)" = "$(sequence "$(ever_committed application_usages)")"
check "every website segment arrived exactly once" test "$(client_ids website_usages)" = "$(sequence "$(ever_committed website_usages)")"
check "every tick arrived exactly once ($received_ticks of $(ever_committed employee_activity_logs))" \
    test "$received_ticks" = "$(ever_committed employee_activity_logs)"
check "every screenshot arrived exactly once" \
    test "$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee")" = "$(ever_committed screenshots)"
finish
