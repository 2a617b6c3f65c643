#!/usr/bin/env bash
# The Windows program under wine beside the Linux program, measured the same way on the same
# Xvfb desktop (openbox and a tray host) against the reference service: the start-up time from
# launch to the window shown (several starts, the first one cold), and the memory of the
# program's process (resident set and private memory, as /proc shows them; under wine that is
# the wine process running the program) at the login screen, after sign-in and during a session.
# Wine's own processes of the prefix (wineserver, explorer, services) are given apart. Both are
# the end-to-end builds (captures every 8 to 12 s), so that a session shows its steady state
# in minutes.
# usage: bench/windows_footprint.sh BUILD_DIR
#   WINDOWS_FOOTPRINT_STARTS   starts per program (default 5)
#   WINDOWS_FOOTPRINT_SESSION  seconds of the session (default 120)
#   WINDOWS_FOOTPRINT_DISPLAY  X display number (default 139)
#   WINDOWS_FOOTPRINT_PROGRAMS which programs (default "linux windows")
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
starts=${WINDOWS_FOOTPRINT_STARTS:-5}
session_s=${WINDOWS_FOOTPRINT_SESSION:-120}
display_number=${WINDOWS_FOOTPRINT_DISPLAY:-139}
programs=${WINDOWS_FOOTPRINT_PROGRAMS:-linux windows}
port=$(sed -n 's/^TRACKER_E2E_PORT:STRING=//p' "$build/CMakeCache.txt")
pki=$build/test-pki
[ -f "$pki/ca.pem" ] || bash "$root/scripts/make-dev-cert.sh" "$pki" >/dev/null
service=$build/service/tracker-service
linux_tracker=$build/tests/e2e/tracker_e2e
windows_tracker=$build/windows/e2e/tracker_e2e.exe
needed=("$service" "$build/tests/x11/tray_owner_probe")
[[ $programs == *linux* ]] && needed+=("$linux_tracker")
[[ $programs == *windows* ]] && needed+=("$windows_tracker")
for program in "${needed[@]}"; do
    [ -f "$program" ] || { echo "missing $program: build it first" >&2; exit 1; }
done
source "$root/tests/e2e/e2e_support.sh"
source "$root/tests/e2e/wine_support.sh"

export DISPLAY=:$display_number
"$root/tests/support/xvfb.sh" start "$display_number" "$work/x" --wm >/dev/null || exit 1
at_exit+=('"$root/tests/support/trayer.sh" stop "$work/x"; "$root/tests/support/xvfb.sh" stop "$work/x"')
"$root/tests/support/trayer.sh" start "$work/x" "$build/tests/x11/tray_owner_probe" || exit 1
start_wine || exit 1
windows_home=$home windows_db=$db
add_employee ada@example.test "pass word" "Ada Lovelace" >/dev/null || exit 1
start_service || exit 1

now_ms() { date +%s%3N; }
kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
memory() { echo "$(kb "$pid" VmRSS) $(kb "$pid" RssAnon)"; }  # of the program: rss anon (kB)
wine_memory() {  # the resident set of wine's own processes of this prefix (kB)
    local total=0 p
    for p in $(pgrep -u "$(id -u)" .); do
        [ "$p" = "$pid" ] && continue
        tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        local rss
        rss=$(kb "$p" VmRSS 2>/dev/null)
        total=$((total + ${rss:-0}))
    done
    echo "$total"
}
launch() {  # launch linux|windows OUTFILE: sets pid and window
    if [ "$1" = windows ]; then
        start_windows_tracker "$windows_tracker" "$2"
    else
        (cd "$root/resources" && HOME=$work/linux-home exec "$linux_tracker" >>"$2" 2>&1) &
        pid=$!
        pids+=($pid)
        wait_until 60 program_window_shown
    fi
}
end_program() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

startup_times() {  # startup_times linux|windows: milliseconds to the window, one per start
    local i started
    for i in $(seq "$starts"); do
        started=$(now_ms)
        launch "$1" "$work/$1-start.out"
        [ -n "$window" ] || { echo "the $1 program's window did not come up" >&2; cat "$work/$1-start.out" >&2; return 1; }
        echo $(($(now_ms) - started))
        end_program
        sleep 1
    done
}

session_memory() {  # session_memory linux|windows: prints the memory row of the program
    launch "$1" "$work/$1-session.out"
    sleep 3
    local login_screen after_sign_in samples=() rss_max=0 anon_max=0
    login_screen=$(memory)
    db=$([ "$1" = windows ] && echo "$windows_db" || echo "$work/linux-home/VeltraTracker/morvaneTracker.db")
    sign_in_from_keyboard ada@example.test "pass word"
    wait_until 30 rows_are employee 1 || { echo "$1: sign-in failed" >&2; return 1; }
    sleep 3
    after_sign_in=$(memory)
    wait_until 15 start_button_shows
    click_session_button
    wait_until 20 rows_are work_sessions 1 || { echo "$1: Start failed" >&2; return 1; }
    local started=$SECONDS rss anon
    while [ $((SECONDS - started)) -lt "$session_s" ]; do
        xdotool mousemove_relative -- 3 2
        sleep 5
        read -r rss anon <<<"$(memory)"
        samples+=("$rss")
        [ "$rss" -gt "$rss_max" ] && rss_max=$rss
        [ "$anon" -gt "$anon_max" ] && anon_max=$anon
    done
    local session_median wine_own=-
    session_median=$(printf '%s\n' "${samples[@]}" | median)
    [ "$1" = windows ] && wine_own=$(wine_memory)
    printf '%-8s %16s %16s %10s %12s %12s %10s\n' "$1" "$login_screen" "$after_sign_in" \
        "$session_median" "$rss_max" "$anon_max" "$wine_own"
    echo "  $1: $(ever_committed screenshots) screenshots, $(ever_committed employee_activity_logs) samples in the session" >&2
    end_program
}

echo "cores: $(nproc); $starts starts per program; a session of ${session_s} s; memory in kB"
echo "start-up to the window shown (ms): first (cold), then the median and the slowest of the rest"
for program in $programs; do
    mapfile -t times < <(startup_times "$program")
    [ "${#times[@]}" -eq "$starts" ] || exit 1
    rest=$(printf '%s\n' "${times[@]:1}" | median)
    slowest=$(printf '%s\n' "${times[@]:1}" | sort -n | tail -1)
    printf '  %-8s first %6s   median %6s   slowest %6s\n' "$program" "${times[0]}" "${rest:-}" "${slowest:-}"
done
printf '%-8s %16s %16s %10s %12s %12s %10s\n' program "login rss/anon" "signed-in rss/anon" \
    "session-rss" "session-rss-max" "session-anon-max" "wine-own"
status=0
for program in $programs; do session_memory "$program" || status=1; done
exit $status
