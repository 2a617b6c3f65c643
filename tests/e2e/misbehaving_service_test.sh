#!/usr/bin/env bash
# The real program against a service that misbehaves while a session runs: answers with 500,
# with an HTML page, with a reset connection, with a body that never ends, and not at all. The
# loops go on, the window keeps answering (but for Stop's own bounded wait), and once the
# service behaves again everything recorded arrives, exactly once.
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

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app

slowest=0
work_and_ping() {  # work_and_ping SECONDS: switch windows, move the mouse, ping the tracker
    local from=$SECONDS ms
    slowest=0
    while [ $((SECONDS - from)) -lt "$1" ]; do
        for id in "$editor" "$browser"; do
            xdotool windowactivate "$id" 2>/dev/null
            xdotool mousemove_relative -- 4 3
            ms=$("$ping_window" "$window" 5000) || ms=5000
            [ "$ms" -gt "$slowest" ] && slowest=$ms
            sleep 1.5
        done
    done
}
for mode in 500 html reset endless silent; do
    echo "$mode" >"$work/mode"
    work_and_ping 14
    check "answers '$mode': the window kept answering (slowest ${slowest} ms of the window manager's 5000)" test "$slowest" -lt 5000
    check "answers '$mode': the tracker keeps what it recorded" test "$(rows employee_activity_logs)" -gt 0
done

# Stop while the service is silent: the window waits for Stop's bound (10 s), then says so.
click_session_button
sleep 0.5
stop_at=$(date +%s%3N)
"$ping_window" "$window" 40000 >/dev/null
frozen=$(($(date +%s%3N) - stop_at))
# Before the bound on a request's single waits (20 s) would have ended it.
check "Stop against a silent service holds the window no longer than its bound (${frozen} ms; 10000 and room)" \
    test "$frozen" -lt 20000
check "and ends in an error box" close_box Error

echo pass >"$work/mode"
check "once the service behaves, everything recorded arrives" wait_until 150 nothing_pending
employee=$(local_sql "SELECT id FROM employee")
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
