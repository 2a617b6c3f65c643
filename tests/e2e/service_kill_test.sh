#!/usr/bin/env bash
# The service killed with SIGKILL at random moments while simulated employees (the load
# generator, each doing what the tracker does at ten times its pace) sign in, start, upload
# activity and screenshots and stop, and started again each time. Every upload, Start and Stop
# the service answered 200 must be in its store afterwards, each screenshot with its whole file;
# the database passes its integrity check after every kill; the generator's own loops carry on
# after each restart (more uploads are acknowledged after it than before).
# usage: service_kill_test.sh SERVICE LOAD VERIFY PKI PORT [KILLS] [EMPLOYEES]
set -uo pipefail
service=$1 load=$2 verify=$3 pki=$4 port=$5 kills=${6:-16} employees=${7:-250}
work=$(mktemp -d)
data="$work/data" acks="$work/acks"
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
wait_until() {  # wait_until SECONDS COMMAND...: polls until COMMAND succeeds, or fails after SECONDS
    local end=$((SECONDS + $1))
    until "${@:2}"; do [ $SECONDS -ge $end ] && return 1; sleep 0.1; done
}
start_service() {  # sets service_pid once the service listens
    local started=$(($(grep -c "Listening on" "$work/service.out" 2>/dev/null) + 1))
    "$service" --listen "127.0.0.1:$port" --data "$data" --cert "$pki/server.pem" \
        --key "$pki/server.key" >>"$work/service.out" 2>&1 </dev/null &
    service_pid=$!
    pids+=($service_pid)
    wait_until 60 bash -c "[ \$(grep -c 'Listening on' '$work/service.out') -ge $started ]" ||
        { cat "$work/service.out"; return 1; }
}
acknowledged() { [ -f "$acks" ] && wc -l <"$acks" || echo 0; }
more_acknowledged_than() { [ "$(acknowledged)" -gt "$1" ]; }
integrity_ok() { [ "$(sqlite3 -cmd ".timeout 5000" "$data/service.db" 'PRAGMA integrity_check')" = ok ]; }
random_seconds() { awk -v seed="$RANDOM" -v to="$1" 'BEGIN { srand(seed); printf "%.2f", rand() * to }'; }

mkdir -p "$data"
start_service || exit 1
# Long enough for every kill on a busy machine; the kills end the run early when they are done.
"$load" --url "https://127.0.0.1:$port" --ca "$pki/ca.pem" --data "$data" --employees "$employees" \
    --seconds 600 --warmup 1 --pace 10 --logins 0.05 --acks "$acks" >"$work/load.out" 2>&1 &
load_pid=$!
pids+=($load_pid)

done_kills=0 integrity_failures=0 resumed=0
for _ in $(seq "$kills"); do
    # A kill while uploads flow: some acknowledged since the last restart, then a random moment.
    before=$(acknowledged)
    wait_until 180 more_acknowledged_than $((before + 50)) || break
    sleep "$(random_seconds 1.5)"
    kill -9 "$service_pid"
    wait "$service_pid" 2>/dev/null
    done_kills=$((done_kills + 1))
    integrity_ok || integrity_failures=$((integrity_failures + 1))
    start_service || break
    after=$(acknowledged)
    wait_until 180 more_acknowledged_than "$after" && resumed=$((resumed + 1))
done
check "the service was killed $kills times" [ "$done_kills" -eq "$kills" ]
check "the database passed its integrity check after every kill" [ "$integrity_failures" -eq 0 ]
check "uploads were acknowledged again after every restart" [ "$resumed" -eq "$kills" ]

# The end of the day: the generator's Stops, then one more kill before the check.
kill -INT "$load_pid"
wait "$load_pid"
kill -9 "$service_pid"
wait "$service_pid" 2>/dev/null
start_service || exit 1
kill "$service_pid"
wait "$service_pid" 2>/dev/null
cat "$work/load.out"
"$verify" --data "$data" --acks "$acks" | tee "$work/verify.out"
check "every acknowledged row is in the store" [ "${PIPESTATUS[0]}" -eq 0 ]
for kind in session stop application website ticks screenshot; do
    check "some $kind rows were acknowledged" grep -Eq "^$kind +[1-9]" "$work/verify.out"
done
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
