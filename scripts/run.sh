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
echo

"$stage/bin/veltra-tracker"
