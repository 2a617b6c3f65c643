#!/usr/bin/env bash
# Start-up of the real program under Xvfb with a fresh home folder.
# usage: startup_test.sh TRACKER RESOURCES_DIR LATE_FIRST_INSTANCE_LIBRARY
#        (DISPLAY must name a running X server)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/find_window.sh"
tracker=$1
resources=$2
late_first_instance=$3
title="Veltra Tracker APP (1.7)"
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT

start_tracker() {  # start_tracker HOME OUTFILE
    (cd "$resources" && HOME=$1 exec "$tracker" >"$2" 2>&1) &
    pid=$!
    window=$(find_window 20 --pid "$pid" --name "^${title//(/\\(}$")
    window=${window//)/}
}
stop_tracker() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

home="$work/home"; mkdir -p "$home"
# The most open umask: what the program makes is still the user's alone.
saved_umask=$(umask)
umask 000
start_tracker "$home" "$work/first.out"
umask "$saved_umask"
check "the window comes up with its title" test -n "$window"
geometry=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
check "the window is 300x500 (got $geometry)" test "$geometry" = "300x500"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
check "the window cannot be resized" bash -c "grep -q 'minimum size: 300 by 500' <<<'$hints' && grep -q 'maximum size: 300 by 500' <<<'$hints'"
db="$home/VeltraTracker/morvaneTracker.db"
check "the screenshots folder exists" test -d "$home/VeltraTracker/screenshots"
modes=$(stat -c %a "$home/VeltraTracker" "$home/VeltraTracker/screenshots" "$db" | tr '\n' ' ')
check "the folders and the database are the user's alone ($modes)" test "$modes" = "700 700 600 "
tables=$(sqlite3 "$db" "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid)")
check "the tables exist ($tables)" test "$tables" = "employee,application_usages,website_usages,employee_activity_logs,screenshots,work_sessions,activity_page_in_flight"
sqlite3 "$db" "INSERT INTO work_sessions (session_api_id, employee_id, start_time) VALUES (9, 1, '2026-01-01 08:00:00')"
stop_tracker
check "the DB INIT line is written once" test "$(grep -c '^\[DB INIT\] All tables created successfully\.$' "$work/first.out")" = 1

start_tracker "$home" "$work/second.out"
check "a second start comes up" test -n "$window"
stop_tracker
check "a second start writes the line again ($(head -c 300 "$work/second.out"))" grep -q '^\[DB INIT\] All tables created successfully\.$' "$work/second.out"
check "a second start keeps every row" test "$(sqlite3 "$db" 'SELECT session_api_id FROM work_sessions')" = 9

# A start that looked for a running instance a moment before the first one listened meets it
# only when it claims the name itself: it ends there, and the first one's screenshot in the
# making (a .part file) stays.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_tracker "$home" "$work/first-instance.out"
check "the first instance comes up" test -n "$window"
in_making="$home/VeltraTracker/screenshots/ss_2026_01_01_08_00_00.webp.part"
printf 'half a screenshot' >"$in_making"
# Only the instance's socket is refused: the session bus's socket sits in the same folder.
(cd "$resources" && HOME=$home LD_PRELOAD=$late_first_instance \
    LATE_FIRST_INSTANCE_PREFIX="$XDG_RUNTIME_DIR/VeltraTracker-" timeout 30 "$tracker" >"$work/late.out" 2>&1)
code=$?
check "the late second start ends with 0 (got $code)" test "$code" -eq 0
check "the first instance's screenshot in the making stays" test -f "$in_making"
check "the first instance still runs" kill -0 "$pid"
stop_tracker
unset XDG_RUNTIME_DIR

# Each of these ends start-up by itself: 124 is timeout's code for a program that hung instead.
blocked="$work/blocked"; mkdir -p "$blocked"; touch "$blocked/VeltraTracker"
(cd "$resources" && HOME=$blocked timeout 20 "$tracker" >"$work/blocked.out" 2>&1)
code=$?
check "a file in the place of the folder ends start-up non-zero (got $code)" test "$code" -ne 0 -a "$code" -ne 124
check "the message names the path" grep -q "$blocked/VeltraTracker" "$work/blocked.out"

noicon="$work/noicon"; mkdir -p "$noicon"
(cd "$work" && HOME=$noicon timeout 20 "$tracker" >"$work/noicon.out" 2>&1)
code=$?
check "a missing icon ends start-up non-zero (got $code)" test "$code" -ne 0 -a "$code" -ne 124
check "the message names the icon" grep -q "icon64.png" "$work/noicon.out"
check "the folders exist already" test -d "$noicon/VeltraTracker/screenshots"
printf 'not a png' >"$work/icon64.png"
(cd "$work" && HOME=$noicon timeout 20 "$tracker" >"$work/badicon.out" 2>&1)
code=$?
check "an undecodable icon ends start-up non-zero (got $code)" test "$code" -ne 0 -a "$code" -ne 124

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
