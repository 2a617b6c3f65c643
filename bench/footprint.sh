#!/usr/bin/env bash
# The tracker's footprint over a tracking run on a 1920x1080 screen, against the reference
# service: private memory (RssAnon, what a system monitor shows as the program's own), the
# resident set and the CPU time, once with screenshots and once with the capture chain left out
# after its first capture. The program keeps its shipped rhythm (samples every 2 s, uploads every
# 30 and 45 s, captures every 70 to 120 s). Two windows take turns in front while the mouse moves.
# usage: bench/footprint.sh BUILD_DIR   (FOOTPRINT_MINUTES: the length of each run, default 10)
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
minutes=${FOOTPRINT_MINUTES:-10}
port=$(sed -n 's/^TRACKER_FOOTPRINT_PORT:STRING=//p' "$build/CMakeCache.txt")
pki=$build/test-pki
[ -f "$pki/ca.pem" ] || bash "$root/scripts/make-dev-cert.sh" "$pki" >/dev/null
service=$build/service/tracker-service resources=$root/resources
titled_window=$build/tests/e2e/titled_window
tracker=""  # set per run below
source "$root/tests/e2e/e2e_support.sh"

display=:181
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_until 10 xdpyinfo >/dev/null 2>&1
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
add_employee ada@example.test "pass word" "Ada Lovelace" >/dev/null
start_service || exit 1

open_app editor "Budget 2027.ods - Editor" && editor=$app
open_app firefox "Quarterly plan - Mozilla Firefox" && browser=$app

kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

run() {  # run VARIANT
    tracker=$build/bench/tracker_$1
    home=$work/home-$1 db=$home/VeltraTracker/morvaneTracker.db
    mkdir -p "$home"
    start_tracker "$work/$1.out"
    sign_in ada@example.test "pass word"
    wait_until 20 rows_are employee 1 || { echo "$1: sign-in failed"; cat "$work/$1.out"; return 1; }
    wait_until 10 start_button_shows
    click_session_button
    wait_until 20 rows_are work_sessions 1 || { echo "$1: Start failed"; return 1; }
    local started=$SECONDS cpu_start
    cpu_start=$(cpu_ticks)
    local samples=() first_minute="" peak=0 peak_rss=0
    while [ $((SECONDS - started)) -lt $((minutes * 60)) ]; do
        for id in "$editor" "$browser"; do
            xdotool windowactivate "$id" 2>/dev/null
            for _ in 1 2 3 4 5; do xdotool mousemove_relative -- 3 2; sleep 1; done
            local anon rss
            anon=$(kb RssAnon) rss=$(kb VmRSS)
            if [ $((SECONDS - started)) -ge 60 ]; then
                [ -z "$first_minute" ] && first_minute=$anon
                samples+=("$anon")
                [ "$anon" -gt "$peak" ] && peak=$anon
                [ "$rss" -gt "$peak_rss" ] && peak_rss=$rss
            fi
        done
    done
    local cpu_s elapsed=$((SECONDS - started)) last=${samples[-1]}
    cpu_s=$(awk -v t="$(($(cpu_ticks) - cpu_start))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
    local median
    median=$(printf '%s\n' "${samples[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    printf '%-22s %8s %8s %8s %8s %9s %8s %9s %6s\n' "$1" "$first_minute" "$median" "$last" "$peak" "$peak_rss" \
        "$cpu_s" "$(awk -v c="$cpu_s" -v e="$elapsed" 'BEGIN { printf "%.1f", c / e * 3600 }')" \
        "$(awk -v c="$cpu_s" -v e="$elapsed" 'BEGIN { printf "%.3f", c / e * 100 }')"
    echo "  screenshots taken: $(ever_committed screenshots), samples: $(ever_committed employee_activity_logs)" >&2
    kill "$pid"
}

echo "cores: $(nproc); each run ${minutes} min after Start; memory in kB (after the first minute), CPU of the tracker process"
printf '%-22s %8s %8s %8s %8s %9s %8s %9s %6s\n' run "anon@1m" "anon-med" "anon-end" "anon-max" "rss-max" "cpu-s" "cpu-s/h" "%core"
run footprint
run footprint_nocapture
