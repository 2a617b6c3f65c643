#!/usr/bin/env bash
# Builds the tracker and the reference tracking service, starts the service on
# https://127.0.0.1:8443 with a development CA and a demo employee, prints the demo login,
# and starts the tracker against it. Ctrl+C (or the tray's Exit) ends both.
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

if [ -z "${DISPLAY:-}" ]; then
    echo "No DISPLAY: starting Xvfb on :77 (connect a VNC viewer or set DISPLAY to see the window)."
    Xvfb :77 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=:77
    sleep 1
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

"$build/service/tracker-service" --listen 127.0.0.1:8443 --data "$data" \
    --cert "$pki/server.pem" --key "$pki/server.key" &
pids+=($!)
for _ in $(seq 50); do
    curl -sf --cacert "$pki/ca.pem" https://127.0.0.1:8443/ >/dev/null && break
    sleep 0.2
done

echo
echo "Reference service: https://127.0.0.1:8443/ (trust $pki/ca.pem)"
echo "Sign in as:        $demo_email"
echo "Password:          $(cat "$data/demo-password")"
echo

"$stage/bin/veltra-tracker"
