#!/usr/bin/env bash
# The reference service's peak memory while one client, without logging in, sends a request
# line of 64 MiB that never ends, against its memory at rest.
# usage: bench/service_flood.sh BUILD_DIR   (needs tracker-service and the test CA built)
set -euo pipefail
build=$(cd "${1:?usage: service_flood.sh BUILD_DIR}" && pwd)
service="$build/service/tracker-service"
pki="$build/test-pki"
[ -x "$service" ] && [ -s "$pki/ca.pem" ] || { echo "build tracker-service and the test CA first" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$service" --listen 0 --data "$work/data" --cert "$pki/server.pem" --key "$pki/server.key" \
    >"$work/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do grep -q Listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/out" | head -1)
rss() { awk "/^$1:/{print \$2}" "/proc/$pid/status"; }
at_rest=$(rss VmRSS)
{ printf 'GET /'; head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' a; } |
    timeout 60 openssl s_client -quiet -connect "127.0.0.1:$port" -CAfile "$pki/ca.pem" \
        -verify_return_error >/dev/null 2>&1 || true
echo "cores: $(nproc)"
echo "service memory at rest: ${at_rest} kB; peak while flooded with 64 MiB: $(rss VmHWM) kB"
