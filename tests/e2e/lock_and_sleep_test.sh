#!/usr/bin/env bash
# A locked screen and a machine asleep, with the real program under Xvfb against the reference
# service. The lock comes from a stand-in for the desktop's screen saver service
# (org.freedesktop.ScreenSaver) on a session bus of the test's own, started after the program as
# a session's autostart may start it, which signals ActiveChanged and logs who asks it GetActive.
# While locked, a lock-screen window is in front and the keyboard stays busy, so a program that
# missed the lock would record that window, ACTIVE ticks and screenshots. The sleep is the program
# held with SIGSTOP for 40 s. This build records a long stay only every minute (the shipped
# program every 10 s), so that within the stints here only the pause itself can split a stay.
# Checked at the service: no application time and only INACTIVE ticks for the lock, no screenshot
# taken during it, recording again after the unlock; the notes' stay split where the pause lies,
# no ticks for it, and the loops go on with one round each.
# usage: lock_and_sleep_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW SCREEN_SAVER_STANDIN DBUS_DAEMON
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6 standin=$7 dbus_daemon=$8
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

# The session bus of the test's own, with nothing on it but the stand-in.
start_test_session_bus "$dbus_daemon" || exit 1

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_tracker "$work/tracker.out"
check "the login screen comes up" test -n "$window"
sign_in_and_start ada@example.test "pass word"
session_from=$(date +%s%3N)

# The screen saver starts only now, long after the program asked the bus at its start.
start_screen_saver "$standin" || exit 1
check "the program asks the screen saver that started after it" \
    wait_until 10 grep -qx "GetActive from $pid" "$work/saver.out"

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app notes "Field notes - Notes" && notes=$app
now_ms() { date +%s%3N; }
utc() { date -u '+%Y-%m-%d %H:%M:%S' -d "@$1"; }
type_for() {  # type_for SECONDS: the keyboard and the mouse busy in the window in front
    local from=$SECONDS
    while [ $((SECONDS - from)) -lt "$1" ]; do
        xdotool mousemove_relative -- 7 5
        xdotool type --delay 40 "note "
        xdotool mousemove_relative -- -7 -5
        sleep 0.3
    done
}
segments_committed_above() { test "$(ever_committed application_usages)" -gt "$1"; }

# The lock: the editor in front and the keyboard busy before and after it; during it the lock
# screen's window is in front and takes the keys. The lock ends the editor's segment at the next
# sample, well before a minute (the only other thing that could end it here), and only then does
# the lock screen come up, so that any sample of it is one the lock should have stopped.
activate_window "$editor"
editor_from=$(now_ms)
type_for 8
segments_before_lock=$(ever_committed application_usages)
saver lock
lock_from=$(now_ms)
check "the lock ends the editor's segment at once" wait_until 10 segments_committed_above "$segments_before_lock"
open_app locker "Screen locked" && locker=$app
check "the lock screen's window comes to the front" timeout 10 xdotool windowactivate --sync "$locker"
type_for 24
timeout 10 xdotool windowunmap --sync "$locker" 2>/dev/null
check "the editor is in front again before the unlock" timeout 10 xdotool windowactivate --sync "$editor"
saver unlock
lock_to=$(now_ms)
type_for 10
editor_to=$(now_ms)

# The sleep: the notes in front, the program held for 40 s, then going on.
activate_window "$notes"
notes_from=$(now_ms)
type_for 6
shots_before_pause=$(ever_committed screenshots)
kill -STOP "$pid"
pause_from=$(now_ms)
sleep 40
kill -CONT "$pid"
pause_to=$(now_ms)
check "after the pause, at most one capture at once ($(($(ever_committed screenshots) - shots_before_pause)) within 3 s)" \
    bash -c "sleep 3; [ \$(( \$(sqlite3 -cmd '.timeout 5000' '$db' \"SELECT seq FROM sqlite_sequence WHERE name='screenshots'\") - $shots_before_pause )) -le 1 ]"
type_for 6
notes_to=$(now_ms)

activate_window "$window"
click_session_button  # Stop
session_to=$(now_ms)
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "Stop says so in a box" close_box Stopped
check "everything recorded reaches the service" wait_until 60 nothing_pending
check_segments_arrived_once

# The lock: no application time for it (not the lock screen's window in front, not the editor
# behind it), only INACTIVE ticks although the keyboard was busy, no screenshot while it lasted,
# and recording again after it.
lock_ms=$((lock_to - lock_from))
check "nothing is sampled while locked: the lock screen's window has no time" \
    test "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title='Screen locked'")" = 0
check "no window but the editor, the notes and the tracker's own was recorded" test "$(service_sql "SELECT count(*) FROM application_usages WHERE window_title NOT IN ('Budget 2027.ods - Editor', 'Field notes - Notes') AND window_title NOT LIKE 'Veltra Tracker%'")" = 0
editor_samples=$(samples_of application_usages window_title "Budget 2027.ods - Editor" editor)
check "the editor's time leaves the lock out: $editor_samples samples for $((editor_to - editor_from - lock_ms)) ms unlocked in two stints" \
    about "$editor_samples" $((editor_to - editor_from - lock_ms)) 2
inactive=$(ticks INACTIVE) active=$(ticks ACTIVE)
check "the lock gave INACTIVE ticks with the keyboard busy: $inactive for $lock_ms ms locked" \
    test "$inactive" -ge $((lock_ms / 2000 - 2))
during_lock=$(service_sql "SELECT count(*) FROM screenshots WHERE capture_time > '$(utc $((lock_from / 1000 + 1)))' AND capture_time < '$(utc $((lock_to / 1000)))'")
check "no screenshot while locked ($during_lock)" test "$during_lock" = 0
after_unlock=$(service_sql "SELECT count(*) FROM screenshots WHERE capture_time >= '$(utc $((lock_to / 1000)))'")
check "screenshots again after the unlock ($after_unlock)" test "$after_unlock" -ge 1

# The pause: the notes' stay is two segments, split where the pause lies: the first holds the
# samples before it, the second those after it (a split by the minute's bound alone would fall
# after the pause, with samples of both sides in the first).
notes_segments=$(service_sql "SELECT group_concat(active_seconds, ' ') FROM (SELECT active_seconds FROM application_usages WHERE window_title='Field notes - Notes' ORDER BY client_row_id)")
read -r notes_before notes_after notes_more <<<"$notes_segments"
pause_ms=$((pause_to - pause_from))
check "the pause splits the notes' stay where it lies: segments '$notes_segments' for $((pause_from - notes_from)) ms before it and $((notes_to - pause_to)) ms after" \
    bash -c "[ -z '$notes_more' ] && [ -n '$notes_after' ] && $(declare -f about); about '${notes_before:-0}' $((pause_from - notes_from)) && about '$notes_after' $((notes_to - pause_to))"
# A held program samples nothing, whether or not it sees the pause afterwards: these two hold in
# any case and are no evidence that the pause is seen.
notes_samples=$(samples_of application_usages window_title "Field notes - Notes" notes)
check "the notes' time leaves the pause out: $notes_samples samples for $((notes_to - notes_from - pause_ms)) ms" \
    about "$notes_samples" $((notes_to - notes_from - pause_ms)) 2
running_ms=$((session_to - session_from - pause_ms))
check "no ticks for the pause: $((active + inactive)) ticks for $running_ms ms running" \
    about $((active + inactive)) "$running_ms"
echo "lock: ${lock_ms} ms, editor $editor_samples samples, ticks $active active + $inactive inactive; pause ${pause_ms} ms, notes segments $notes_segments"
finish
