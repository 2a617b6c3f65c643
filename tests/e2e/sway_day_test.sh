#!/usr/bin/env bash
# A working day of the real program as a native Wayland client under the tests' headless sway,
# against the reference service: sign in with wtype, press Start with a virtual pointer, work in
# two native windows (each an executable of its own name, one with a non-ASCII title), go idle,
# and check at the service the application segments, the ACTIVE and INACTIVE ticks, and a screenshot that shows
# the native windows; closed, the window goes to swaybar's tray and comes back from it.
# usage: sway_day_test.sh TRACKER SERVICE RESOURCES PKI PORT SOLID_WINDOW SWAY_STATE POINTER_CLICK
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 solid_window=$6 sway_state=$7 pointer_click=$8
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

# Only the compositor: no X display, so nothing can come from the X11 routes.
unset DISPLAY
export WAYLAND_DISPLAY=$sway_state/wayland SWAYSOCK=$sway_state/sway-ipc.sock
export QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR=$work/runtime
# The session bus where swaybar's tray (a StatusNotifier host) runs.
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$sway_state/bus.address")
export DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$work/runtime"

# The window of a process in sway's tree: "X Y WIDTH HEIGHT APP_ID", none when it has none.
sway_window_of() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]):
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"], node.get("app_id"))
        sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1"
}
has_window() { test -n "$(sway_window_of "$1")"; }
focused_pid() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("pid"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
focused_is() { test "$(focused_pid)" = "$1"; }
focus_pid() {  # focus_pid PID: its window takes the keyboard, or the test fails saying so
    swaymsg "[pid=$1] focus" >/dev/null
    wait_until 10 focused_is "$1" && return 0
    echo "FAILED: sway did not focus the window of process $1 (focused: $(focused_pid))"
    failures=$((failures + 1))
    return 1
}
# wtype's keyboard is new to the seat at each call: Qt binds it first, so each call waits a
# moment before its first key.
type_in() { wtype -s 400 "$@" -s 100; }

start_tracker_on_sway() {  # sets pid
    (cd "$resources" && HOME=$home exec "$tracker" >>"$work/tracker.out" 2>&1) &
    pid=$!
    pids+=($pid)
    wait_until 20 has_window "$pid"
}

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
check "the program's window comes up on sway" start_tracker_on_sway
tracker_window=$(sway_window_of "$pid")
app_id_is() { [[ $tracker_window == *" $1" ]]; }
check "as a native window with the desktop entry's app id ($tracker_window)" app_id_is veltra-tracker

# The login screen: Tab reaches the e-mail field, then the password, the check box and Login.
focus_pid "$pid"
type_in -k Tab "ada@example.test" -k Tab "pass word" -k Tab -k Tab -k space
check "signing in stores the employee" wait_until 20 rows_are employee 1
# Start is found by its colour in a capture of the window and clicked with a virtual pointer.
start_button_at() {  # "X Y" on the output: the middle of the window's Start-green pixels
    local x y w h
    read -r x y w h _ < <(sway_window_of "$pid")
    grim -t ppm -g "$x,$y ${w}x$h" - | python3 -c '
import sys
data = sys.stdin.buffer.read()
magic, size, depth, pixels = data.split(b"\n", 3)
width, height = map(int, size.split())
found = [(i // 3 % width, i // 3 // width) for i in range(0, len(pixels) - 2, 3)
         if pixels[i:i + 3] == bytes.fromhex("28a745")]
if found:
    print(int(sys.argv[1]) + sum(p[0] for p in found) // len(found),
          int(sys.argv[2]) + sum(p[1] for p in found) // len(found))' "$x" "$y"
}
has_start_button() { start_at=$(start_button_at); test -n "$start_at"; }
check "the dashboard replaces the login screen and shows Start" wait_until 20 has_start_button
"$pointer_click" $start_at 1920 1080
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
session=$(local_sql "SELECT session_api_id FROM work_sessions")
employee=$(local_sql "SELECT id FROM employee")

# Native windows, each under an executable of its own name: sway's tree gives the process.
open_native() {  # open_native NAME TITLE RRGGBB: sets app to its pid
    mkdir -p "$work/bin"
    cp "$solid_window" "$work/bin/$1"
    "$work/bin/$1" "$2" "org.example.$1" "$3" >"$work/$1.out" 2>&1 &
    app=$!
    pids+=($app)
    wait_until 10 grep -q shown "$work/$1.out"
}
open_native editor "Budget 2027.ods - Editor" d03030 && editor=$app
open_native notes "Überblick – Café ☕ Notizen" 30a040 && notes=$app

work_in() {  # work_in PID SECONDS: in front, with keys typed
    focus_pid "$1"
    local from=$SECONDS
    while [ $((SECONDS - from)) -lt "$2" ]; do
        wtype "note "
        sleep 0.3
    done
}
work_in "$editor" 8
work_in "$notes" 8
ticks() { service_sql "SELECT coalesce(sum(total_seconds),0) FROM activity_groups WHERE employee_id=$employee AND work_session_id=$session AND minute_type='$1'"; }
# No input for longer than the compositor's 10 s and the program's 10 s after it, until two
# inactive ticks are at the service (a tick every 2 s, an upload every 5 s).
inactive_before=$(ticks INACTIVE)
inactive_ticks_arrived() { test "$(ticks INACTIVE)" -ge $((inactive_before + 2)); }
check "going idle gives inactive ticks at the service" wait_until 90 inactive_ticks_arrived
work_in "$editor" 4
check "everything recorded reaches the service" wait_until 60 nothing_pending
check "a screenshot reached the service" test "$(find "$data/screenshots" -name '*.webp' | wc -l)" -ge 1

samples_of() {  # samples_of TITLE APP: the samples recorded for the title under the application
    service_sql "SELECT coalesce(sum(active_seconds),0) FROM application_usages WHERE employee_id=$employee AND work_session_id=$session AND window_title='$1' AND app_name='$2'"
}
editor_samples=$(samples_of "Budget 2027.ods - Editor" editor)
notes_samples=$(samples_of "Überblick – Café ☕ Notizen" notes)
check "the editor's segments under its process name ($editor_samples samples)" test "$editor_samples" -ge 3
check "the non-ASCII title arrived intact ($notes_samples samples)" test "$notes_samples" -ge 2

active=$(ticks ACTIVE) inactive=$(ticks INACTIVE)
check "wtype input gave active ticks ($active)" test "$active" -ge 8
check "the idle time gave inactive ticks ($inactive)" test "$inactive" -ge 2
check "every screenshot decodes at the output's size" bash -c '
    for file in "$1"/screenshots/*; do
        dwebp "$file" -o /dev/null 2>&1 | grep -q "Dimensions: 1920 x 1080" || exit 1
    done' _ "$data"

# The native windows' colours fill a good part of some screenshot (WebP's loss aside).
shows_colour() {  # shows_colour RRGGBB: some screenshot has a tenth of its pixels near it
    for file in "$data"/screenshots/*; do
        dwebp "$file" -ppm -o "$work/shot.ppm" >/dev/null 2>&1 || continue
        python3 - "$work/shot.ppm" "$1" <<'PY' && return 0
import sys
data = open(sys.argv[1], "rb").read()
header = data.split(b"\n", 3)
width, height = map(int, header[1].split())
pixels = header[3]
want = bytes.fromhex(sys.argv[2])
near = sum(1 for i in range(0, len(pixels), 3 * 16)
           if all(abs(pixels[i + c] - want[c]) <= 16 for c in range(3)))
sys.exit(0 if near * 16 * 10 >= width * height else 1)
PY
    done
    return 1
}
check "a screenshot shows the editor's window" shows_colour d03030
check "a screenshot shows the notes' window" shows_colour 30a040
# Closing the window hides it to swaybar's tray; the tray's Activate brings it back.
swaymsg "[pid=$pid] kill" >/dev/null
hidden_and_running() { ! has_window "$pid" && kill -0 "$pid" 2>/dev/null; }
check "closing hides the window and the program runs on" wait_until 10 hidden_and_running
tray_items() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'"
}
has_tray_item() { test -n "$(tray_items)"; }
check "its icon is registered with swaybar's tray" wait_until 10 has_tray_item
item=$(tray_items | head -1)
# swaybar keeps each item as its bus name followed by its object path.
gdbus call --session --dest "${item%%/*}" --object-path "/${item#*/}" \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
check "the tray's Activate shows the window again" wait_until 10 has_window "$pid"

echo "segments: editor $editor_samples, notes $notes_samples samples; ticks: $active active, $inactive inactive"
finish
