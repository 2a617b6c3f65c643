#!/usr/bin/env bash
# How many employees one reference service holds: for each count, a fresh service (its own data
# folder, the test CA's certificate) and bench/service_load's simulated employees against it,
# each from an address of its own on 127.0.0.0/8, for SECONDS (the first WARMUP not counted).
# Prints the answer times, the service's CPU and disk writes, and how busy the machine was.
# usage: bench/service_load.sh BUILD_DIR [SECONDS [WARMUP [COUNT...]]]
#        (default: 90 s, 30 s, counts 250 500 1000)
# SERVICE_LOAD_JOURNAL=wal puts the service's database into SQLite's write-ahead log first (the
# mode stays with the file), to compare with the rollback journal the service uses by itself.
# SERVICE_LOAD_NICE=-10 runs the service and the generator at that priority, ahead of whatever
# else the machine runs (as root): closer to a service with two cores of its own.
set -euo pipefail
build=$(cd "${1:?usage: service_load.sh BUILD_DIR [SECONDS [WARMUP [COUNT...]]]}" && pwd)
seconds=${2:-90} warmup=${3:-30}
shift $(($# < 3 ? $# : 3))
counts=(250 500 1000)
[ $# -gt 0 ] && counts=("$@")
service="$build/service/tracker-service" load="$build/tests/e2e/service_load" pki="$build/test-pki"
[ -x "$service" ] && [ -x "$load" ] && [ -s "$pki/ca.pem" ] ||
    { echo "build tracker-service, service_load and the test CA first" >&2; exit 1; }
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
echo "cores: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for count in "${counts[@]}"; do
    rm -rf "$work/data" "$work/out"
    "$service" --listen 127.0.0.1:0 --data "$work/data" --cert "$pki/server.pem" \
        --key "$pki/server.key" >"$work/out" 2>&1 &
    pid=$!
    [ -n "${SERVICE_LOAD_NICE:-}" ] && renice -n "$SERVICE_LOAD_NICE" -p "$pid" >/dev/null
    for _ in $(seq 100); do grep -q Listening "$work/out" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' "$work/out" | head -1)
    if [ "${SERVICE_LOAD_JOURNAL:-}" = wal ]; then
        echo "  journal: $(sqlite3 "$work/data/service.db" 'PRAGMA journal_mode=WAL')"
    fi
    nice -n "${SERVICE_LOAD_NICE:-0}" "$load" --url "https://127.0.0.1:$port" --ca "$pki/ca.pem" --data "$work/data" --employees "$count" \
        --seconds "$seconds" --warmup "$warmup" --service-pid "$pid"
    echo "  database $(du -k "$work/data/service.db" | cut -f1) KB, screenshots $(du -sk "$work/data/screenshots" | cut -f1) KB"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
done
