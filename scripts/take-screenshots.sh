#!/usr/bin/env bash
# Saves docs/login.png and docs/dashboard.png: the real tracker under Xvfb with openbox, signed
# in with xdotool against the reference service with a demo employee and a task note. The
# tracker sees the system's own font configuration, as on any desktop. Then Start, and
# docs/last-screenshot.png: the dashboard's "Last screenshot" line beside the window its click
# opens (configure the build with -DTRACKER_SCREENSHOT_BLUR=light to show the blur).
#
# Builds nothing. Give it a build folder that holds app/veltra-tracker and
# service/tracker-service and was configured for a service on 127.0.0.1, for example:
#
#   cmake -S . -B build-shots -G Ninja -DTRACKER_BUILD_TESTS=OFF -DTRACKER_WINDOWS_TESTS=OFF \
#         -DTRACKER_API_URL=https://127.0.0.1:8765/api -DTRACKER_PROBE_URL=https://127.0.0.1:8765/ \
#         -DTRACKER_CA_FILE=$PWD/build-shots/dev-pki/ca.pem
#   cmake --build build-shots --target tracker tracker-service
#   scripts/take-screenshots.sh build-shots [OUTPUT_FOLDER]
#
# The service listens at the port of TRACKER_API_URL with a certificate from the CA in
# TRACKER_CA_FILE's folder (made there by make-dev-cert.sh when missing). Needs Xvfb, openbox,
# xdotool, xdpyinfo, curl and ImageMagick's import (scripts/install-deps.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: take-screenshots.sh BUILD_DIR [OUTPUT_FOLDER]}" && pwd)
out=$(mkdir -p "${2:-$root/docs}" && cd "${2:-$root/docs}" && pwd)

tracker="$build/app/veltra-tracker"
service="$build/service/tracker-service"
for f in "$tracker" "$service"; do
    [ -x "$f" ] || { echo "not built: $f" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xdpyinfo curl import; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
api_url=$(cache_value TRACKER_API_URL)
ca_file=$(cache_value TRACKER_CA_FILE)
if [[ ! $api_url =~ ^https://(127\.0\.0\.1|localhost):([0-9]+)/api$ ]]; then
    echo "the build's TRACKER_API_URL ($api_url) must be https://127.0.0.1:PORT/api" >&2
    exit 1
fi
port=${BASH_REMATCH[2]}
[ -n "$ca_file" ] || { echo "the build has no TRACKER_CA_FILE" >&2; exit 1; }
pki=$(dirname "$ca_file")
bash "$root/scripts/make-dev-cert.sh" "$pki"
[ -s "$ca_file" ] || { echo "no CA at $ca_file (make-dev-cert.sh writes ca.pem)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tracker-shots-XXXXXX")
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display that nobody uses.
display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display between :90 and :140" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo -display "$display" >/dev/null
export DISPLAY=$display
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

# The reference service with a demo employee.
email="demo@veltra.test"
password="shots-$(openssl rand -hex 6)"
"$service" --data "$work/service" --add-employee --email "$email" --password "$password" \
    --name "Demo Employee" --company-id 1 \
    --task-note "Review the weekly report and send it to the team lead
Answer the support tickets
Prepare the Friday demo" >/dev/null
"$service" --listen "127.0.0.1:$port" --data "$work/service" \
    --cert "$pki/server.pem" --key "$pki/server.key" >"$work/service.log" 2>&1 &
pids+=($!)
# Any answer means it is up: the home page answers 401 without the employer's login.
for _ in $(seq 50); do
    curl -s -o /dev/null --cacert "$ca_file" "https://127.0.0.1:$port/" && break
    sleep 0.2
done
curl -s -o /dev/null --cacert "$ca_file" "https://127.0.0.1:$port/" ||
    { echo "the service did not start; see its log:" >&2; cat "$work/service.log" >&2; exit 1; }

# The tracker with a home of its own (fresh database and token key, so the login screen shows)
# and the repository's resources folder as its working directory (the logo).
mkdir -p "$work/home"
(cd "$root/resources" &&
    exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u FONTCONFIG_FILE -u FONTCONFIG_PATH \
        HOME="$work/home" "$tracker") >"$work/tracker.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Veltra Tracker APP" | head -n1) ||
    { echo "the tracker's window did not show; see its log:" >&2; cat "$work/tracker.log" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 1

capture() { import -window "$window" "$1"; }
# What the window shows, as a hash of its pixels (PNG files carry a time stamp).
pixels() { import -window "$window" ppm:- | md5sum; }
capture "$out/login.png"

# Sign in: no field has the focus at first, so Tab leads to the e-mail field; the Login button
# follows the password field and the check box.
xdotool key Tab
xdotool type --delay 20 "$email"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Tab Tab
sleep 0.5
before=$(pixels)
xdotool key space

# The dashboard replaces the login screen once the service has answered.
for _ in $(seq 60); do
    sleep 0.5
    if [ "$(pixels)" != "$before" ]; then
        sleep 1  # let it finish drawing
        capture "$out/dashboard.png"
        echo "saved $out/login.png and $out/dashboard.png"
        break
    fi
done
[ -s "$out/dashboard.png" ] && [ "$(pixels)" != "$before" ] ||
    { echo "the dashboard did not show; the tracker said:" >&2; cat "$work/tracker.log" >&2; exit 1; }

# The first row, in the window's middle column, whose pixel matches the colour pattern.
row_of() { import -window "$window" -depth 8 -crop "1x500+$2+0" txt:- 2>/dev/null |
    grep -iE "$1" | sed -n '1s/^[0-9]*,\([0-9]*\):.*/\1/p' || true; }
# Start (green), then the line that the session's first screenshot brings: blue text above
# Logout, looked for across the window's width.
start_y=$(row_of '#28A745' 150)
[ -n "$start_y" ] || { echo "no Start button" >&2; exit 1; }
xdotool mousemove --window "$window" 150 "$start_y" click 1
line_y=""
for _ in $(seq 60); do
    sleep 0.5
    for x in $(seq 90 4 210); do
        line_y=$(import -window "$window" -depth 8 -crop "1x200+$x+260" txt:- 2>/dev/null |
            awk -F'[(),]' '$3 < 120 && $4 > 100 && $4 < 180 && $5 > 200 { print $2 + 260; exit }' ||
            true)  # awk stops reading at the first match
        [ -n "$line_y" ] && break
    done
    [ -n "$line_y" ] && break
done
[ -n "$line_y" ] || { echo "no \"Last screenshot\" line after Start" >&2; exit 1; }
sleep 1
capture "$work/dashboard-line.png"
xdotool mousemove --window "$window" 150 "$line_y" click 1
shot_window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Screenshot [0-9]" | head -n1) ||
    { echo "the screenshot window did not show" >&2; exit 1; }
sleep 1
import -window "$shot_window" "$work/screenshot-window.png"
convert "$work/screenshot-window.png" -resize x500 "$work/screenshot-window-small.png"
convert "$work/dashboard-line.png" "$work/screenshot-window-small.png" -background white \
    -gravity north +append "$out/last-screenshot.png"
echo "saved $out/last-screenshot.png"
