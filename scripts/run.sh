#!/usr/bin/env bash
# Builds the tracker and the reference tracking service, starts the service on
# https://127.0.0.1:8443 with a development CA, a demo employee and an employer login, prints
# both logins, and starts the tracker against it. Ctrl+C (or the tray's Exit) ends both.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TRACKER_RUN_BUILD_DIR:-$root/build-run}
pki="$build/dev-pki"
data="$build/service-data"
stage="$build/stage"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/make-dev-cert.sh" "$pki"

cmake -S "$root" -B "$build" -G Ninja -DTRACKER_BUILD_TESTS=OFF -DTRACKER_WINDOWS_TESTS=OFF \
    -DTRACKER_API_URL=https://127.0.0.1:8443/api \
    -DTRACKER_PROBE_URL=https://127.0.0.1:8443/ \
    -DTRACKER_CA_FILE="$pki/ca.pem"
cmake --build "$build" -j"$(nproc)" --target tracker tracker-service
cmake --install "$build" --prefix "$stage" --component Unspecified >/dev/null

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

# Without a display the window goes to a virtual one (Xvfb, at the first free number), shown
# through a VNC server that listens on this machine only, behind a password of its own.
vnc_note=""
if [ -z "${DISPLAY:-}" ]; then
    mkdir -p "$data"
    rm -f "$build/xvfb-display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$build/xvfb-display" \
        >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$build/xvfb-display" ] && break; sleep 0.1; done
    [ -s "$build/xvfb-display" ] || { echo "Xvfb did not start." >&2; exit 1; }
    export DISPLAY=":$(head -1 "$build/xvfb-display")"
    (umask 077 && openssl rand -hex 4 >"$data/vnc-password")
    x11vnc -display "$DISPLAY" -localhost -listen 127.0.0.1 -noipv6 -autoport 5900 -forever \
        -shared -passwdfile "$data/vnc-password" -o "$build/x11vnc.log" >"$build/x11vnc.out" 2>&1 &
    pids+=($!)
    # x11vnc prints PORT=N once it listens.
    for _ in $(seq 100); do grep -q '^PORT=' "$build/x11vnc.out" 2>/dev/null && break; sleep 0.1; done
    vnc_port=$(sed -n 's/^PORT=//p' "$build/x11vnc.out")
    [ -n "$vnc_port" ] || { echo "x11vnc did not start: see $build/x11vnc.log" >&2; exit 1; }
    vnc_note="The window:        on the virtual display $DISPLAY, through VNC at 127.0.0.1:$vnc_port
                   (this machine only) with the password $(cat "$data/vnc-password"), e.g.
                   vncviewer 127.0.0.1::$vnc_port
                   From another machine: ssh -L $vnc_port:127.0.0.1:$vnc_port THIS_HOST, then
                   the same viewer there. A picture instead:
                   DISPLAY=$DISPLAY import -window root screenshot.png"
fi

mkdir -p "$data"
demo_email="demo@veltra.test"
if [ ! -s "$data/demo-password" ]; then
    (umask 077 && openssl rand -base64 12 | tr -d '/+=' >"$data/demo-password")
    "$build/service/tracker-service" --data "$data" --add-employee --email "$demo_email" \
        --password "$(cat "$data/demo-password")" --name "Demo Employee" --company-id 1 \
        --task-note "Review the weekly report
Answer the support tickets" >/dev/null
fi

# The employer's login opens the home page and the screenshots. The password goes in through
# the environment, where other users cannot read it as they can a command line.
employer_name="employer"
if [ ! -s "$data/employer-password" ]; then
    (umask 077 && openssl rand -base64 12 | tr -d '/+=' >"$data/employer-password")
fi
TRACKER_EMPLOYER_NAME="$employer_name" TRACKER_EMPLOYER_PASSWORD="$(cat "$data/employer-password")" \
    "$build/service/tracker-service" --listen 127.0.0.1:8443 --data "$data" \
    --cert "$pki/server.pem" --key "$pki/server.key" &
pids+=($!)
# Any answer means it is up: the home page answers 401 without the employer's login.
for _ in $(seq 50); do
    curl -s -o /dev/null --cacert "$pki/ca.pem" https://127.0.0.1:8443/ && break
    sleep 0.2
done

echo
echo "Reference service: https://127.0.0.1:8443/ (trust $pki/ca.pem)"
echo "Sign in as:        $demo_email"
echo "Password:          $(cat "$data/demo-password")"
echo "Employer login:    $employer_name (for the home page and the screenshots)"
echo "Employer password: $(cat "$data/employer-password")"
[ -z "$vnc_note" ] || echo "$vnc_note"
echo

"$stage/bin/veltra-tracker"
