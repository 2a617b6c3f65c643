#!/usr/bin/env bash
# The tracker killed with SIGKILL at random moments while it tracks, captures and uploads, and
# started again each time: the stored login brings the dashboard back and a new Start follows.
# A third of the kills come at a random moment, a third right after the service answered an
# upload (before the tracker could delete what it sent), a third just after Start, while the
# first capture is being grabbed and encoded; a quarter come after a long stay in one window.
# Afterwards everything the tracker ever committed has reached the service exactly once, the
# database passed its integrity check after every kill, every screenshot at the service decodes,
# and no kill lost more of a window's time than the build's OPEN_SEGMENT seconds (how often the
# tracker records a long stay in one window) and one sample.
# usage: kill_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW [KILLS] [OPEN_SEGMENT]
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 kills=${7:-30}
open_segment_s=${8:-10}
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_tracker "$work/tracker.out"
sign_in ada@example.test "pass word"
check "signing in stores the employee" wait_until 20 rows_are employee 1
employee=$(local_sql "SELECT id FROM employee")
wait_until 10 start_button_shows

# Two applications and a browser take turns in front while the mouse moves; while $work/hold
# exists the window in front stays, and the switcher says it has seen it with $work/held.
open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app
(
    while true; do
        for id in "$editor" "$browser"; do
            [ -e "$work/hold" ] || xdotool windowactivate "$id" 2>/dev/null
            for _ in 1 2 3 4 5; do
                xdotool mousemove_relative -- 3 2
                [ -e "$work/hold" ] && touch "$work/held"
                sleep 0.5
            done
        done
    done
) &
switcher=$!
pids+=($switcher)
# Stops the switching: once the switcher has seen the hold, any switch it had begun is over.
hold_switcher() {
    rm -f "$work/held"
    touch "$work/hold"
    wait_until 10 test -e "$work/held"
}

uploads_answered() { grep -cE "POST /api/(upload/employee-activity|screenshot/upload) 200" "$work/service.out"; }
random_seconds() { awk -v seed="$RANDOM" -v from="$1" -v to="$2" 'BEGIN { srand(seed); printf "%.2f", from + rand() * (to - from) }'; }

integrity_passed=0 started=0 interrupted_captures=0
declare -A kinds kind_of session_of
for kill in $(seq 1 "$kills"); do
    if [ "$kill" -gt 1 ]; then
        start_tracker "$work/tracker.out"
        wait_until 15 start_button_shows || { echo "kill $kill: no dashboard after restart"; }
    fi
    sessions=$(rows work_sessions)
    # The switcher holds still while Start is clicked: a window it brought up over the tracker's
    # between the look for the button and the click would take the click.
    hold_switcher
    click_session_button
    if wait_until 15 rows_are work_sessions $((sessions + 1)); then
        started=$((started + 1))
        session_of[$kill]=$(local_sql "SELECT max(session_api_id) FROM work_sessions")
    else
        echo "kill $kill: Start opened no session within 15 s; the tracker's last lines:"
        tail -n 5 "$work/tracker.out"
    fi
    rm -f "$work/hold"
    shots_before=$(ever_committed screenshots)
    case $((kill % 4)) in
    0)
        kind=capture
        sleep "$(random_seconds 0.1 0.6)"
        ;;
    1)
        kind=upload
        answered=$(uploads_answered)
        wait_until 20 bash -c "[ \$(grep -cE 'POST /api/(upload/employee-activity|screenshot/upload) 200' '$work/service.out') -gt $answered ]"
        ;;
    2)
        kind=random
        sleep "$(random_seconds 0.2 12)"
        ;;
    3)
        kind=long  # one window in front for 1.5 to 3.5 times OPEN_SEGMENT
        hold_switcher
        activate_window "$editor"
        sleep "$(random_seconds $((open_segment_s * 3 / 2)) $((open_segment_s * 7 / 2)))"
        ;;
    esac
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$work/hold" "$work/held"
    kinds[$kind]=$((${kinds[$kind]:-0} + 1))
    kind_of[$kill]=$kind
    [ "$kind" = capture ] && [ "$(ever_committed screenshots)" = "$shots_before" ] &&
        interrupted_captures=$((interrupted_captures + 1))
    integrity=$(sqlite3 "$db" "PRAGMA integrity_check" 2>&1)
    if [ "$integrity" = ok ]; then integrity_passed=$((integrity_passed + 1)); else echo "kill $kill: integrity: $integrity"; fi
done
kill "$switcher" 2>/dev/null

# The last run: Start and Stop, then everything left behind must go.
start_tracker "$work/tracker.out"
wait_until 15 start_button_shows
click_session_button
wait_until 20 stop_button_shows
click_session_button
close_box Stopped
check "after the last run nothing is left to send" wait_until 120 nothing_pending
kill "$pid" 2>/dev/null

client_ids() {  # client_ids TABLE: the tracker's row ids the service holds for the employee
    service_sql "SELECT group_concat(client_row_id) FROM (SELECT client_row_id FROM $1 WHERE employee_id=$employee ORDER BY client_row_id)"
}
apps=$(ever_committed application_usages) sites=$(ever_committed website_usages)
ticks=$(ever_committed employee_activity_logs) shots=$(ever_committed screenshots)
received_ticks=$(service_sql "SELECT CAST(TOTAL(total_seconds) AS INTEGER) FROM activity_groups WHERE employee_id=$employee")
received_shots=$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee")
shot_requests=$(grep -c "POST /api/screenshot/upload 200" "$work/service.out")
activity_repeats=$(grep -o '"duplicates":[0-9]*' "$work/tracker.out" | awk -F: '{s += $2} END {print s + 0}')

# What a kill lost of the windows' time: its session's ticks (one per sample) that no segment at
# the service counts. A sample 2 s apart is worth 2 s; one sample more is allowed for a moment
# without a window in front, which has a tick and no segment.
samples_without_segment() {  # samples_without_segment SESSION
    service_sql "SELECT (SELECT coalesce(sum(total_seconds),0) FROM activity_groups WHERE employee_id=$employee AND work_session_id=$1) - (SELECT coalesce(sum(active_seconds),0) FROM application_usages WHERE employee_id=$employee AND work_session_id=$1) - (SELECT coalesce(sum(active_seconds),0) FROM website_usages WHERE employee_id=$employee AND work_session_id=$1)"
}
most_lost_s=0 most_lost_long_s=0 lost_list=""
for kill in $(seq 1 "$kills"); do
    [ -n "${session_of[$kill]:-}" ] || continue
    lost_s=$((2 * $(samples_without_segment "${session_of[$kill]}")))
    lost_list="$lost_list $lost_s"
    [ "$lost_s" -gt "$most_lost_s" ] && most_lost_s=$lost_s
    [ "${kind_of[$kill]}" = long ] && [ "$lost_s" -gt "$most_lost_long_s" ] && most_lost_long_s=$lost_s
done

check "every application segment committed ($apps) arrived exactly once" test "$(client_ids application_usages)" = "$(sequence "$apps")"
check "every website segment committed ($sites) arrived exactly once" test "$(client_ids website_usages)" = "$(sequence "$sites")"
check "every tick committed ($ticks) arrived once ($received_ticks counted)" test "${received_ticks:-0}" = "$ticks"
check "every screenshot committed ($shots) arrived exactly once" test "$received_shots" = "$shots"
check "the database was sound after every kill ($integrity_passed of $kills)" test "$integrity_passed" = "$kills"
check "every Start after a restart opened a session ($started of $kills)" test "$started" = "$kills"
check "no screenshot at the service is half-written" screenshots_decode_at_screen_size
check "no half-written screenshot is left in the tracker's folder" \
    test "$(find "$home/VeltraTracker/screenshots" -name '*.part' | wc -l)" = 0
check "no kill lost more than ${open_segment_s} s and a sample of a window's time (at most ${most_lost_s} s)" \
    test "$most_lost_s" -le $((open_segment_s + 2))

echo "tally: kills $kills (random ${kinds[random]:-0}, right after an upload ${kinds[upload]:-0}, during the first capture ${kinds[capture]:-0}, of which $interrupted_captures interrupted it, after a long stay in one window ${kinds[long]:-0})"
echo "tally: application time at risk and lost per kill, in s (segments recorded every ${open_segment_s} s):$lost_list; at most $most_lost_s s, after a long stay at most $most_lost_long_s s"
echo "tally: committed: $apps application and $sites website segments, $ticks ticks, $shots screenshots"
echo "tally: received: $(service_sql "SELECT count(*) FROM application_usages WHERE employee_id=$employee") application and $(service_sql "SELECT count(*) FROM website_usages WHERE employee_id=$employee") website segments, $received_ticks ticks, $received_shots screenshots"
echo "tally: repeats recognised: $activity_repeats activity rows and groups, $((shot_requests - received_shots)) screenshots; ticks counted twice: $((received_ticks - ticks))"
echo "tally: integrity checks passed: $integrity_passed of $kills"
finish
