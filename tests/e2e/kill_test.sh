#!/usr/bin/env bash
# The tracker killed with SIGKILL at random moments while it tracks, captures and uploads, and
# started again each time: the stored login brings the dashboard back and a new Start follows.
# A quarter of the kills come at a random moment; a quarter right after the service answered an
# upload, before the tracker could see the answer (the proxy in front of the service reads the
# service's 200, kills the tracker and drops the connection), in turn for an activity page and
# a screenshot; a quarter inside the first capture after Start, once its file is written and
# before it is renamed into place and recorded (strace holds the rename until the kill); a
# quarter after a long stay in one window.
# Afterwards everything the tracker ever committed has reached the service exactly once, each
# page or screenshot whose answer a kill took away was sent again after the restart and counted
# by the service as a repeat, the database passed its integrity check after every kill, every
# screenshot at the service decodes, any half-written screenshot a kill left was gone after the
# next start, and no kill lost more of a window's time than the build's OPEN_SEGMENT seconds (how
# often the tracker records a long stay in one window) and one sample.
# usage: kill_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW [KILLS] [OPEN_SEGMENT]
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 front_port=$5 titled_window=$6 kills=${7:-30}
open_segment_s=${8:-10}
port=$((front_port + 100))  # the service itself; the tracker talks to the proxy in front of it
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_proxy || exit 1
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

random_seconds() { awk -v seed="$RANDOM" -v from="$1" -v to="$2" 'BEGIN { srand(seed); printf "%.2f", from + rand() * (to - from) }'; }
shots_folder="$home/VeltraTracker/screenshots"
# A screenshot file a kill left half-written: the partial file, or a name without its bytes.
half_written() { find "$shots_folder" -type f \( -name '*.part' -o -empty \) 2>/dev/null; }
left_behind=() leftovers=0 leftovers_gone=0 leftover_kills=""
# After a start: which of the files the last kill left half-written are gone.
count_leftovers_gone() {
    local file
    for file in "${left_behind[@]}"; do [ -e "$file" ] || leftovers_gone=$((leftovers_gone + 1)); done
    left_behind=()
}
proxy_says() { grep -c "^$1 " "$work/proxy.out"; }
# The process has ended (an ended child stays a zombie until it is waited for).
ended() { case $(ps -o stat= -p "$1") in Z* | "") return 0 ;; esac; return 1; }
upload_paths=(/api/upload/employee-activity /api/screenshot/upload)

kind_by_turn=(capture upload random long)  # by the kill's number modulo 4

# A kill inside the first capture: strace, attached to every thread of the tracker, holds each
# rename(2) of the tracker (the screenshot's move from its .part name into place, which comes
# before its row) at its entry until the kill, so the kill lands there every time, not by chance.
tracer=""
hold_renames() {
    strace -qq -f -p "$pid" -e trace=renameat2 -e inject=renameat2:delay_enter=120000000 \
        -o /dev/null 2>>"$work/strace.err" &
    tracer=$!
    pids+=($tracer)
    wait_until 10 traced || echo "strace did not attach to the tracker: $(tail -n 2 "$work/strace.err")"
}
traced() {  # every thread of the tracker is held by the tracer
    local status
    for status in /proc/"$pid"/task/*/status; do
        grep -q "^TracerPid:[[:space:]]*$tracer\$" "$status" || return 1
    done
}
# A thread of the tracker stopped at the entry of renameat2 (316 on x86-64).
held_at_rename() { grep -qs '^316 ' /proc/"$pid"/task/*/syscall; }
held_captures=0

integrity_passed=0 started=0 upload_kills=0 killed_by_proxy=0
declare -A kinds kind_of session_of
for kill in $(seq 1 "$kills"); do
    if [ "$kill" -gt 1 ]; then
        start_tracker "$work/tracker.out"
        count_leftovers_gone
        wait_until 15 start_button_shows || { echo "kill $kill: no dashboard after restart"; }
    fi
    kind=${kind_by_turn[$((kill % 4))]}
    sessions=$(rows work_sessions)
    # The switcher holds still while Start is clicked: a window it brought up over the tracker's
    # between the look for the button and the click would take the click.
    hold_switcher
    [ "$kind" = capture ] && hold_renames
    click_session_button
    if wait_until 15 rows_are work_sessions $((sessions + 1)); then
        opened=1
        started=$((started + 1))
    else
        opened=0
        echo "kill $kill: Start opened no session within 15 s; the tracker's last lines:"
        tail -n 5 "$work/tracker.out"
    fi
    rm -f "$work/hold"
    case $kind in
    capture)
        if wait_until 30 held_at_rename && [ -n "$(half_written)" ]; then
            held_captures=$((held_captures + 1))
        else
            echo "kill $kill: the first capture was not held at its rename with its file written within 30 s"
        fi
        ;;
    upload)
        upload_kills=$((upload_kills + 1))
        path=${upload_paths[$(((kill / 4) % 2))]}
        # The repeat of the last such kill's request is seen first, so that this one carries
        # rows of its own.
        wait_until 60 grep -qx pass "$work/mode" || echo "kill $kill: the mode is still '$(cat "$work/mode")'"
        killed=$(proxy_says killed)
        echo "kill $pid $path" >"$work/mode"
        if wait_until 60 bash -c "[ \$(grep -c '^killed ' '$work/proxy.out') -gt $killed ]" &&
            wait_until 5 ended "$pid"; then
            killed_by_proxy=$((killed_by_proxy + 1))
        else
            echo "kill $kill: the proxy did not end the tracker after an answer to $path within 60 s"
            echo pass >"$work/mode"
        fi
        ;;
    random)
        sleep "$(random_seconds 0.2 12)"
        ;;
    long)  # one window in front for 1.5 to 3.5 times OPEN_SEGMENT, in turn the editor and the browser
        hold_switcher
        long_stays=("$editor" "$browser")
        activate_window "${long_stays[$(((kill / 4) % 2))]}"
        sleep "$(random_seconds $((open_segment_s * 3 / 2)) $((open_segment_s * 7 / 2)))"
        ;;
    esac
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # strace would keep the dead tracker's rename held to the end of its delay: ended with it.
    [ -n "$tracer" ] && { kill "$tracer" 2>/dev/null; wait "$tracer" 2>/dev/null; }
    tracer=""
    rm -f "$work/hold" "$work/held"
    [ "$opened" = 1 ] && session_of[$kill]=$(local_sql "SELECT max(session_api_id) FROM work_sessions")
    kinds[$kind]=$((${kinds[$kind]:-0} + 1))
    kind_of[$kill]=$kind
    mapfile -t left_behind < <(half_written)
    if [ "${#left_behind[@]}" -gt 0 ]; then
        leftovers=$((leftovers + ${#left_behind[@]}))
        leftover_kills="$leftover_kills $kill($kind)"
    fi
    integrity=$(sqlite3 "$db" "PRAGMA integrity_check" 2>&1)
    if [ "$integrity" = ok ]; then integrity_passed=$((integrity_passed + 1)); else echo "kill $kill: integrity: $integrity"; fi
done
kill "$switcher" 2>/dev/null

# The last run: Start and Stop, then everything left behind must go.
start_tracker "$work/tracker.out"
count_leftovers_gone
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

# Rows were committed, and each arrived once: the service holds exactly the tracker's ids 1 to N.
arrived_once() { [ "$2" -gt 0 ] && [ "$(client_ids "$1")" = "$(sequence "$2")" ]; }  # arrived_once TABLE N
check "every application segment committed ($apps) arrived exactly once" arrived_once application_usages "$apps"
check "every website segment committed ($sites) arrived exactly once" arrived_once website_usages "$sites"
check "every tick committed ($ticks) arrived once ($received_ticks counted)" \
    test "$ticks" -gt 0 -a "${received_ticks:-0}" = "$ticks"
check "every screenshot committed ($shots) arrived exactly once" test "$shots" -gt 0 -a "$received_shots" = "$shots"

# The kills after an answer: each came after the service had stored something new, and the same
# request came again after the restart, which the service counted as a repeat and stored nothing
# of. An activity answer counts what it stored and the repeats; a screenshot's says which.
count_in() { sed -n "s/.*\"$2\":\([0-9]*\).*/\1/p" <<<"$1"; }  # count_in ANSWER NAME
stored_by() { echo $(($(count_in "$1" applications) + $(count_in "$1" websites) + $(count_in "$1" activities))); }
committed_then_killed=0 sent_again_unchanged=0 killed_answer=""
while IFS= read -r line; do
    answer=${line#*: }
    case $line in
    "killed "*/employee-activity:*) [ "$(stored_by "$answer")" -gt 0 ] && committed_then_killed=$((committed_then_killed + 1)) ;;
    "repeated "*/employee-activity:*)
        [ "$(stored_by "$answer")" = 0 ] && [ "$(count_in "$answer" duplicates)" = "$(stored_by "$killed_answer")" ] &&
            sent_again_unchanged=$((sent_again_unchanged + 1)) ;;
    "killed "*/screenshot/upload:*) [[ $answer == *'"Screenshot uploaded"'* ]] && committed_then_killed=$((committed_then_killed + 1)) ;;
    "repeated "*/screenshot/upload:*) [[ $answer == *'"Screenshot already uploaded"'* ]] && sent_again_unchanged=$((sent_again_unchanged + 1)) ;;
    esac
    [[ $line == "killed "* ]] && killed_answer=$answer
done <"$work/proxy.out"
check "each kill after an upload was the proxy's, once the service had answered ($killed_by_proxy of $upload_kills)" \
    test "$killed_by_proxy" = "$upload_kills"
check "each answer it took away said the service had stored something new ($committed_then_killed of $upload_kills)" \
    test "$committed_then_killed" = "$upload_kills"
check "after each, the same request came again and the service stored nothing of it twice ($sent_again_unchanged of $upload_kills)" \
    test "$sent_again_unchanged" = "$upload_kills"

# The kills inside the first capture: the session's capture never reached the service.
interrupted_captures=0
for kill in $(seq 1 "$kills"); do
    [ "${kind_of[$kill]}" = capture ] && [ -n "${session_of[$kill]:-}" ] &&
        [ "$(service_sql "SELECT count(*) FROM screenshots WHERE employee_id=$employee AND work_session_id=${session_of[$kill]}")" = 0 ] &&
        interrupted_captures=$((interrupted_captures + 1))
done
check "each kill inside the first capture came with its file written and not yet in place ($held_captures of ${kinds[capture]:-0})" \
    test "$held_captures" = "${kinds[capture]:-0}" -a "$held_captures" -gt 0
check "no screenshot of a session killed inside its first capture reached the service ($interrupted_captures of ${kinds[capture]:-0})" \
    test "$interrupted_captures" = "${kinds[capture]:-0}"
check "the database was sound after every kill ($integrity_passed of $kills)" test "$integrity_passed" = "$kills"
check "every Start after a restart opened a session ($started of $kills)" test "$started" = "$kills"
check "no screenshot at the service is half-written" screenshots_decode_at_screen_size
check "every half-written screenshot file a kill left was gone after the next start ($leftovers_gone of $leftovers)" \
    test "$leftovers_gone" = "$leftovers" -a "$leftovers" -ge "$held_captures"
check "no kill lost more than ${open_segment_s} s and a sample of a window's time (at most ${most_lost_s} s)" \
    test "$most_lost_s" -le $((open_segment_s + 2))

echo "tally: kills $kills (random ${kinds[random]:-0}, right after an upload ${kinds[upload]:-0}, inside the first capture ${kinds[capture]:-0}, after a long stay in one window ${kinds[long]:-0})"
echo "tally: half-written screenshot files left by a kill: $leftovers (kills:${leftover_kills:- none}), gone after the next start: $leftovers_gone"
echo "tally: application time at risk and lost per kill, in s (segments recorded every ${open_segment_s} s):$lost_list; at most $most_lost_s s, after a long stay at most $most_lost_long_s s"
echo "tally: committed: $apps application and $sites website segments, $ticks ticks, $shots screenshots"
echo "tally: received: $(service_sql "SELECT count(*) FROM application_usages WHERE employee_id=$employee") application and $(service_sql "SELECT count(*) FROM website_usages WHERE employee_id=$employee") website segments, $received_ticks ticks, $received_shots screenshots"
echo "tally: repeats recognised: $activity_repeats activity rows and groups, $((shot_requests - received_shots)) screenshots; ticks counted twice: $((received_ticks - ticks))"
echo "tally: integrity checks passed: $integrity_passed of $kills"
finish
