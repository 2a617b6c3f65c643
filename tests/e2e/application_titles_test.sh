#!/usr/bin/env bash
# A deployment's build that records application names only and blurs screenshots lightly
# (TRACKER_TITLES=application, TRACKER_SCREENSHOT_BLUR=light), driven end to end under Xvfb: no
# other program's window title is in any request the tracker sent (recorded by a proxy in front of
# the service), a private window arrives as "Private window", and every screenshot at the service
# is blurred: no step between neighbouring pixels is left that the sharp screen has.
# usage: application_titles_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 front_port=$5 titled_window=$6
port=$((front_port + 100))  # the service itself; the tracker talks to the proxy in front of it
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

secrets=("Salary review of Ada" "Cancer clinic appointments" "Online banking of Ada")
add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_proxy "$work/requests" || exit 1
start_tracker "$work/tracker.out"
sign_in_and_start ada@example.test "pass word"

open_app editor "${secrets[0]}.ods - Editor" && editor=$app
open_app firefox "${secrets[1]} — Mozilla Firefox" && browser=$app
mkdir -p "$work/other" && cp "$titled_window" "$work/other/firefox"
"$work/other/firefox" "${secrets[2]} — Mozilla Firefox Private Browsing" >"$work/private.id" 2>/dev/null &
pids+=($!)
wait_until 10 test -s "$work/private.id" && private=$(cat "$work/private.id")

in_front() {  # in_front WINDOW SECONDS: the window in front, with input
    local from
    activate_window "$1"
    from=$(date +%s%3N)
    while [ $(($(date +%s%3N) - from)) -lt $(($2 * 1000)) ]; do
        xdotool mousemove_relative -- 5 5 mousemove_relative -- -5 -5
        sleep 0.3
    done
}
in_front "$editor" 5
in_front "$browser" 5
in_front "$private" 5
# The sharp screen, for the comparison below, while the captures go on.
import -window root -depth 8 "$work/sharp.ppm" 2>/dev/null
shots_at_service() { test "$(service_sql "SELECT count(*) FROM screenshots")" -ge "$1"; }
check "a screenshot reaches the service" wait_until 60 shots_at_service 1
in_front "$editor" 3

activate_window "$window"
click_session_button  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "everything recorded reaches the service" wait_until 60 nothing_pending
check_segments_arrived_once

check "the applications arrived under their names" test "$(samples_of application_usages window_title editor)" -ge 1
check "the private window arrived as \"Private window\"" test "$(samples_of website_usages domain "Private window")" -ge 1
check "the requests carried the activity (the recording works)" \
    bash -c 'grep -aqF "Private window" "$1" && grep -aqF "editor" "$1"' _ "$work/requests"
for secret in "${secrets[@]}"; do
    check "\"$secret\" is in no request the tracker sent" bash -c '! grep -aqF "$1" "$2"' _ "$secret" "$work/requests"
done

# The steepest step between neighbouring pixels (grey levels 0-255, across rows and columns):
# text and window edges make steps of well over 100 on the sharp screen; the light blur spreads
# every edge over several pixels.
steepest_step() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # P6 width height maxval, with white space and comments between
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos); continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
px = data[pos:pos + w * h * 3]
grey = [(px[i] * 299 + px[i + 1] * 587 + px[i + 2] * 114) // 1000 for i in range(0, len(px), 3)]
steep = 0
for y in range(h):
    row = grey[y * w:(y + 1) * w]
    steep = max(steep, max(abs(a - b) for a, b in zip(row, row[1:])))
    if y + 1 < h:
        below = grey[(y + 1) * w:(y + 2) * w]
        steep = max(steep, max(abs(a - b) for a, b in zip(row, below)))
print(steep)
PY
}
sharp_step=$(steepest_step "$work/sharp.ppm")
check "the sharp screen has steep edges ($sharp_step)" test "${sharp_step:-0}" -ge 128
all_blurred=true
for file in "$data"/screenshots/*; do
    dwebp -quiet "$file" -ppm -o "$work/shot.ppm" || { all_blurred=false; continue; }
    step=$(steepest_step "$work/shot.ppm")
    echo "screenshot $(basename "$file"): steepest step $step"
    [ "${step:-255}" -lt 64 ] || all_blurred=false
done
check "every screenshot at the service is blurred (steepest step under 64)" $all_blurred
finish
