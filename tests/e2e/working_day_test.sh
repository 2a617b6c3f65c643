#!/usr/bin/env bash
# The real program under Xvfb against the reference service: sign in, Start, hide to the tray,
# Exit from the tray menu while the session runs, start again; a screenshot reaches the service.
# Then the start-up choice between the dashboard and the login screen for a stored login that
# is accepted, refused, or cannot be checked.
# usage: working_day_test.sh TRACKER SERVICE RESOURCES PKI PORT  (DISPLAY: Xvfb with a tray host)
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

"$service" --data "$data" --add-employee --email ada@example.test --password "pass word" \
    --name "Ada Lovelace" --company-id 3 --task-note "Write the report" >/dev/null || exit 1
start_service() {  # start_service DATA OUTFILE: sets service_pid
    TRACKER_EMPLOYER_NAME=boss TRACKER_EMPLOYER_PASSWORD="open sesame" \
        "$service" --listen "127.0.0.1:$port" --data "$1" --cert "$pki/server.pem" \
        --key "$pki/server.key" >"$2" 2>&1 &
    service_pid=$!
    pids+=($service_pid)
    wait_until 20 grep -q "Listening on" "$2" || { cat "$2"; exit 1; }
}
start_service "$data" "$work/service.out"

start_tracker() {  # start_tracker OUTFILE: sets pid and window
    (cd "$resources" && HOME=$home exec "$tracker" >"$1" 2>&1) &
    pid=$!
    pids+=($pid)
    window=$(find_window 20 --pid "$pid" --name "Veltra Tracker")
}
stop_tracker() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
# Which screen the window shows, told by the colours only one of them has: the dashboard's
# green Start button, the login screen's blue Login button.
screen_shown() {
    local colours
    colours=$(import -window "$window" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | sort -u)
    if grep -qx '#28A745' <<<"$colours"; then
        echo dashboard
    elif grep -qx '#2D8CFF' <<<"$colours"; then
        echo login
    else
        echo unknown
    fi
}
screen_is() { test "$(screen_shown)" = "$1"; }
# The small visible windows of the program other than the main window: its tray icon.
tray_icons() {
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" = "$window" ] && continue
        size=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
        read -r width height <<<"$size"
        [ -n "$width" ] && [ "$width" -le 128 ] && [ "$height" -le 128 ] && echo "$w"
    done
}

start_tracker "$work/first.out"
check "the login screen comes up" wait_until 10 screen_is login
# No field has the focus at first: Tab reaches the e-mail field, then the password, the check
# box and the Login button.
activate_window "$window"
xdotool key --window "$window" Tab
xdotool type --window "$window" --delay 20 "ada@example.test"
xdotool key --window "$window" Tab
xdotool type --window "$window" --delay 20 "pass word"
xdotool key --window "$window" Tab Tab space
check "signing in stores the employee" wait_until 20 rows_are employee 1
check "the dashboard replaces the login screen" wait_until 20 screen_is dashboard

# Start is the dashboard's first control in the focus chain.
activate_window "$window"
xdotool key --window "$window" Tab space
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
check "the service knows the session" wait_until 5 grep -q "work-session/create 200" "$work/service.out"
# The first capture is taken at Start; the upload loop sends it in its first round or the next,
# 45 s later.
check "a screenshot reaches the service within a minute" \
    wait_until 60 grep -q "screenshot/upload 200" "$work/service.out"
service_shots() { find "$data/screenshots" -name '*.webp' -size +1k | wc -l; }
check "the service keeps it as a WebP file" test "$(service_shots)" -ge 1
check "and the tracker no longer holds it" wait_until 5 rows_are screenshots 0
home_page=$(curl -s --cacert "$pki/ca.pem" -u "boss:open sesame" "https://127.0.0.1:$port/")
check "the service's home page shows its thumbnail" grep -q '<img src="/screenshots/' <<<"$home_page"

activate_window "$window" key --clearmodifiers alt+F4
# Hidden: the program still runs and its window is still there, unmapped (an ended program or a
# window gone would pass a mere "not visible").
window_hidden() { kill -0 "$pid" && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
check "closing hides the window" wait_until 10 window_hidden
has_tray_icon() { test -n "$(tray_icons)"; }
check "a tray icon appears" wait_until 10 has_tray_icon
icon=$(tray_icons | head -1)
# The menu: a window of the program that the window manager does not manage (override-redirect),
# not the icon, whose type is a menu's or NORMAL alone, as Qt gives the tray's menu here. Not a
# count of windows: the notice that closing showed is one too (UTILITY), and goes away on its own
# while the menu opens.
menu_shown() {
    local w types
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        [ "$w" = "$icon" ] && continue
        xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: yes" || continue
        types=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)
        [[ $types =~ _NET_WM_WINDOW_TYPE_(POPUP|DROPDOWN)_MENU || $types == *"= _NET_WM_WINDOW_TYPE_NORMAL" ]] &&
            return 0
    done
    return 1
}
xdotool mousemove --window "$icon" 4 4 click 3
check "the icon's menu opens" wait_until 10 menu_shown
xdotool key Up Return
started=$(date +%s%N)
if wait_until 20 bash -c "! kill -0 $pid 2>/dev/null"; then
    wait "$pid"
    code=$?
else
    code="still running"
    kill -9 "$pid"
fi
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
check "Exit ends the program with code 0 (got $code)" test "$code" = 0
# At once: within a second or so, and never held up by a request (bounded at 10 s and more).
check "Exit ends it at once (${elapsed_ms} ms)" test "$elapsed_ms" -lt 5000
check "the service was not told" bash -c "! grep -q 'work-session/stop' '$work/service.out'"

start_tracker "$work/second.out"
check "the next start shows the window again" test -n "$window"
check "the stored employee and session are still there" test "$(rows employee):$(rows work_sessions)" = "1:1"
check "the stored login is accepted" wait_until 10 grep -q "login-check 200" "$work/service.out"
check "an accepted stored login comes up on the dashboard" wait_until 10 screen_is dashboard
stop_tracker

kill "$service_pid"
wait "$service_pid" 2>/dev/null
start_tracker "$work/unreachable.out"
check "a stored login that cannot be checked comes up on the login screen" \
    wait_until 30 screen_is login
stop_tracker

# A service that knows nothing of the stored token refuses it.
other_data="$work/other-service"
mkdir -p "$other_data"
"$service" --data "$other_data" --add-employee --email ada@example.test --password "pass word" \
    --name "Ada Lovelace" --company-id 3 >/dev/null || exit 1
start_service "$other_data" "$work/other-service.out"
start_tracker "$work/refused.out"
check "the service refuses the stored login" \
    wait_until 10 grep -q "login-check 401" "$work/other-service.out"
check "a refused stored login comes up on the login screen" wait_until 10 screen_is login
stop_tracker

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
