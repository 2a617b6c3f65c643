# Shared by the end-to-end scripts: checks, waits, the reference service and the tracker under
# Xvfb. Source it after setting: tracker service resources pki port.
source "$(dirname "${BASH_SOURCE[0]}")/../support/find_window.sh"
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# The checks that capture the screen, which wait_until polls every half second rather than every
# tenth (a row, a file or a log line costs next to nothing to look at, a capture does not).
screen_checks=" start_button_shows stop_button_shows screen_is has_start_button "
wait_until() {  # wait_until SECONDS COMMAND...: polls until COMMAND succeeds, or fails after SECONDS
    local end=$((SECONDS + $1)) interval=0.1
    [[ $screen_checks == *" $2 "* ]] && interval=0.5
    until "${@:2}"; do [ $SECONDS -ge $end ] && return 1; sleep $interval; done
}
# activate_window WINDOW [XDOTOOL_COMMAND...]: brings the window to the front, waiting until the
# window manager says it is active, then runs the rest as an xdotool command (e.g. key alt+F4). A
# window manager that refuses would keep `--sync` waiting for ever: bounded like every desktop
# wait, and a failure that names the window.
activate_window() {
    timeout 20 xdotool windowactivate --sync "$1" 2>/dev/null
    local code=$? name
    if [ $code -ne 0 ]; then
        name=$(xdotool getwindowname "$1" 2>/dev/null) || name="no such window"
        [ $code -eq 124 ] && code="not active within 20 s" || code="xdotool exit $code"
        echo "FAILED: window $1 ($name) did not come to the front: $code"
        failures=$((failures + 1))
        return 1
    fi
    [ $# -eq 1 ] || xdotool "${@:2}"
}
export -f activate_window  # for the helpers that checks run in a shell of their own
finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
work=$(mktemp -d)
pids=()
at_exit=()  # commands a script adds, run before its processes are ended and its files removed
trap 'for c in "${at_exit[@]}"; do eval "$c"; done; for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
home="$work/home" data="$work/service"
mkdir -p "$home" "$data"
db="$home/VeltraTracker/morvaneTracker.db"
sdb="$data/service.db"

add_employee() {  # add_employee EMAIL PASSWORD NAME
    "$service" --data "$data" --add-employee --email "$1" --password "$2" --name "$3" \
        --company-id 3 --task-note "Write the report" >/dev/null
}
start_service() {  # the service's log goes to $work/service.out; sets service_pid
    touch "$work/service.out"
    local started=$(($(grep -c "Listening on" "$work/service.out") + 1))
    TRACKER_EMPLOYER_NAME=boss TRACKER_EMPLOYER_PASSWORD="open sesame" \
        "$service" --listen "127.0.0.1:$port" --data "$data" --cert "$pki/server.pem" \
        --key "$pki/server.key" >>"$work/service.out" 2>&1 </dev/null &
    service_pid=$!
    pids+=($service_pid)
    wait_until 20 bash -c "[ \$(grep -c 'Listening on' '$work/service.out') -ge $started ]" ||
        { cat "$work/service.out"; return 1; }
}
start_proxy() {  # start_proxy [REQUESTS_FOLDER]: the misbehaving proxy on $front_port in front of
    # the service, passing everything until $work/mode says otherwise; with a folder, it saves
    # every request it passes there.
    echo pass >"$work/mode"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/misbehaving_proxy.py" "$front_port" "$port" \
        "$pki" "$work/mode" "$@" >"$work/proxy.out" 2>&1 </dev/null &
    pids+=($!)
    wait_until 10 grep -q Listening "$work/proxy.out" || { cat "$work/proxy.out"; return 1; }
}
stop_service() {
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
}
start_tracker() {  # start_tracker OUTFILE: sets pid and window
    (cd "$resources" && HOME=$home exec "$tracker" >>"$1" 2>&1) &
    pid=$!
    pids+=($pid)
    window=$(find_window 20 --pid "$pid" --name "Veltra Tracker")
}
local_sql() { sqlite3 -cmd ".timeout 5000" "$db" "$1" 2>/dev/null; }
service_sql() { sqlite3 -cmd ".timeout 5000" "$sdb" "$1" 2>/dev/null; }
# A count that cannot be read (no database, no such table, a lock held too long) prints
# "unreadable" and fails: no check may take it for 0.
rows() { local_sql "SELECT count(*) FROM $1" || { echo unreadable; return 1; }; }
rows_are() { test "$(rows "$1")" = "$2"; }
# The greatest id a table ever gave out: every row the tracker committed has an id up to it
# (0 before the first row; "unreadable" as above, also when the table is not there).
ever_committed() {
    local_sql "SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name='$1'), 0) + 0 * (SELECT count(*) FROM $1)" ||
        { echo unreadable; return 1; }
}
nothing_pending() {
    test "$(rows application_usages):$(rows website_usages):$(rows employee_activity_logs):$(rows screenshots)" = "0:0:0:0"
}
sign_in() {  # sign_in EMAIL PASSWORD: from the login screen, with the keyboard
    activate_window "$window"
    xdotool key --window "$window" Tab
    xdotool type --window "$window" --delay 20 "$1"
    xdotool key --window "$window" Tab
    xdotool type --window "$window" --delay 20 "$2"
    xdotool key --window "$window" Tab Tab space
}
# Start (green) and Stop (red) share one place on the dashboard, in the window's middle column:
# found by colour, so that fonts may move it. Stop's "Stopped" box is closed with Return.
sign_in_and_start() {  # sign_in_and_start EMAIL PASSWORD: from the login screen to an open work
    # session; sets session and employee
    sign_in "$1" "$2"
    check "signing in stores the employee" wait_until 20 rows_are employee 1
    wait_until 10 start_button_shows
    click_session_button
    check "Start opens a work session" wait_until 20 rows_are work_sessions 1
    session=$(local_sql "SELECT session_api_id FROM work_sessions")
    employee=$(local_sql "SELECT id FROM employee")
}
session_button_y() {  # session_button_y [COLOUR_PATTERN]: the button's row in the window
    import -window "$window" -depth 8 -crop 1x500+150+0 txt:- 2>/dev/null |
        grep -iE "${1:-#28A745|#DC3545}" | sed -n '3s/^[0-9]*,\([0-9]*\):.*/\1/p'
}
start_button_shows() { test -n "$(session_button_y '#28A745')"; }
stop_button_shows() { test -n "$(session_button_y '#DC3545')"; }
click_session_button() {
    activate_window "$window" || return 1
    local y
    y=$(session_button_y)
    [ -n "$y" ] || { echo "no Start or Stop button in the window" >&2; return 1; }
    xdotool mousemove --window "$window" 150 "$y" click 1
}
# The window's event loop answers a window manager's ping within MS milliseconds.
responsive_within() { "$ping_window" "$window" "$1" >/dev/null; }
# Every screenshot the service stored decodes whole, at the size of the display.
screenshots_decode_at_screen_size() {
    local screen file size
    screen=$(xdpyinfo | awk '/dimensions:/{print $2}')
    for file in "$data"/screenshots/*; do
        size=$(dwebp "$file" -o /dev/null 2>&1 | sed -n 's/.*Dimensions: \([0-9]*\) x \([0-9]*\).*/\1x\2/p')
        [ "$size" = "$screen" ] || { echo "  $file: '${size}' is not $screen"; return 1; }
    done
}
# The service's home page, as the employer sees it.
home_page() { curl -s --cacert "$pki/ca.pem" -u "boss:open sesame" "https://127.0.0.1:$port/"; }
# An application window of the test's desktop under a process name of its own (the tracker
# reports the executable's name): open_app NAME TITLE sets app to its window id.
open_app() {
    mkdir -p "$work/bin"
    cp "$titled_window" "$work/bin/$1"
    "$work/bin/$1" "$2" >"$work/$1.id" 2>/dev/null &
    pids+=($!)
    wait_until 10 test -s "$work/$1.id"
    app=$(cat "$work/$1.id")
}

# At the service, for the session $session of the employee $employee (ids of the tracker's store).
sequence() {  # sequence N: 1,2,...,N, nothing for 0; what is not a count matches no list
    case $1 in '' | *[!0-9]*) echo "not a count: '$1'" ;; 0) ;; *) seq -s, 1 "$1" ;; esac
}
ids_of() {  # ids_of TABLE: the client's row ids the service holds for this session, in order
    service_sql "SELECT group_concat(client_row_id) FROM (SELECT client_row_id FROM $1 WHERE employee_id=$employee AND company_id=3 AND work_session_id=$session ORDER BY client_row_id)"
}
samples_of() {  # samples_of TABLE COLUMN VALUE [APP]: the samples recorded for the title, at the service
    local app_clause=""
    [ -n "${4:-}" ] && app_clause="AND app_name='$4'"
    service_sql "SELECT coalesce(sum(active_seconds),0) FROM $1 WHERE $2='$3' $app_clause"
}
# about SAMPLES MILLISECONDS [STINTS]: one sample per 2 s in front, in STINTS separate stints
# (1 if not given). Each stint may gain or lose a sample at its ends, and one more either way for
# a busy machine.
about() {
    local expected=$(($2 / 2000)) room=$((${3:-1} + 1))
    [ "$1" -ge $((expected - room)) ] && [ "$1" -le $((expected + room)) ]
}
# The program's box with that title (e.g. Stopped, Error), visible. --all: xdotool matches any
# one of the conditions otherwise, and the main window is the program's too.
box() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1; }
box_shown() { test -n "$(box "$1")"; }
no_box() { ! box_shown "$1"; }
close_box() {  # close_box TITLE: waits for the box, closes it with Return, waits until it is gone
    wait_until 10 box_shown "$1" || { echo "no box '$1' came up" >&2; return 1; }
    # Real key events: a Return sent to the box alone (XSendEvent) left later boxes unshown.
    activate_window "$(box "$1")" key Return || return 1
    wait_until 10 no_box "$1"
}
# ticks TYPE: the activity ticks of the type (ACTIVE, INACTIVE) at the service
ticks() { service_sql "SELECT coalesce(sum(total_seconds),0) FROM activity_groups WHERE employee_id=$employee AND company_id=3 AND work_session_id=$session AND minute_type='$1'"; }
check_segments_arrived_once() {  # every segment the tracker committed, once, under the right ids
    # Every day of these tests has time in an application: none committed is a fault, not a pass.
    local apps
    apps=$(ever_committed application_usages)
    check "every application segment arrived once ($apps committed)" \
        test "$apps" != 0 -a "$(ids_of application_usages)" = "$(sequence "$apps")"
    check "every website segment arrived once" test "$(ids_of website_usages)" = "$(sequence "$(ever_committed website_usages)")"
    check "nothing arrived under other ids" test "$(service_sql "SELECT count(*) FROM application_usages WHERE employee_id<>$employee OR company_id<>3 OR work_session_id<>$session")" = 0
}

# --- A test session bus with a stand-in screen saver, and the day page in headless Chromium ---
start_test_session_bus() {  # start_test_session_bus DBUS_DAEMON: a session bus of the test's own,
    # with nothing on it yet; exports DBUS_SESSION_BUS_ADDRESS
    cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    "$1" --nofork --print-address --config-file="$work/session.conf" >"$work/bus.address" &
    pids+=($!)
    wait_until 10 test -s "$work/bus.address" || { echo "dbus-daemon did not start"; return 1; }
    export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus.address")
}
start_screen_saver() {  # start_screen_saver STANDIN: the desktop's screen saver service
    # (org.freedesktop.ScreenSaver) on the test's bus; `saver lock|unlock` then drives it
    mkfifo "$work/saver.fifo"
    exec 7<>"$work/saver.fifo"  # read-write: opening the pipe waits for no one
    "$1" org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver <&7 >"$work/saver.out" 2>&1 &
    pids+=($!)
    wait_until 10 grep -qx ready "$work/saver.out" || { echo "the screen saver stand-in did not start"; return 1; }
}
saver() {  # saver lock|unlock: signals it and waits until the signal is out
    local before
    before=$(grep -cx "$1" "$work/saver.out")
    echo "$1" >&7
    wait_until 10 bash -c "[ \$(grep -cx '$1' '$work/saver.out') -gt $before ]"
}
# browse_day EMPLOYEE DATE OUTPUT_OPTION...: one headless Chromium run on the employer's day page,
# with a profile of its own; Chromium trusts the test server's key by its hash, and no
# certificate check is switched off.
browse_day() {
    local profile spki
    profile=$(mktemp -d "$work/chromium.XXXX")
    spki=$(openssl x509 -in "$pki/server.pem" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64)
    timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$profile" --ignore-certificate-errors-spki-list="$spki" \
        --window-size=1400,1000 --hide-scrollbars "${@:3}" \
        "https://boss:open%20sesame@127.0.0.1:$port/employees/$1/day?date=$2" \
        2>>"$work/chromium.err"
}
utc_of_local() {  # utc_of_local 'YYYY-MM-DD HH:MM[:SS]': that local time in UTC, as the service writes it
    date -u -d "$(date -d "$1" --iso-8601=seconds)" '+%F %T'
}
