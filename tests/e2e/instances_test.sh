#!/usr/bin/env bash
# instances_test.sh SERVICE LOAD VERIFY PKI HAPROXY_CFG POSTGRES_URL
# Two tracker-service instances sharing one PostgreSQL database and one screenshot folder, behind
# HAProxy with the sample configuration (packaging/service/haproxy.cfg, its paths pointed at the
# test's files), on a network of the test's own (tests/support/isolated.sh). The load generator
# sends simulated trackers' requests through the balancer while one instance is killed (SIGKILL,
# with requests in progress on it) and restarted. Then: the balancer took the killed instance out
# and the restarted one back; every upload answered 200 is in the database; every request that
# failed was sent again by the generator's own loop, as the tracker does, and succeeded; and an
# employee's day page and CSV are the same, byte for byte, from either instance.
set -uo pipefail
# POSTGRES_URL: the fixture's server (tests/support/postgres_fixture.sh), on which the test makes
# a database of its own.
service=$1 load=$2 verify=$3 pki=$4 sample_cfg=$5 postgres_url=$6

failures=0 passes=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
wait_until() {  # wait_until SECONDS COMMAND...
    local end=$((SECONDS + $1))
    until "${@:2}"; do [ $SECONDS -ge $end ] && return 1; sleep 0.1; done
}

work=$(mktemp -d)
declare -A instance_pid=()
pids=()
cleanup() {
    for p in "${instance_pid[@]}" "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${database_name:-}" ] &&
        psql -q "$postgres_url" -c "DROP DATABASE IF EXISTS $database_name WITH (FORCE)" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

employees=100
employer_name=boss employer_password="open sesame"
data="$work/data" acks="$work/acks"
mkdir -p "$data"

# A database of the test's own on the fixture's server, shared by both instances.
database_name=balanced_instances
psql -q "$postgres_url" -c "DROP DATABASE IF EXISTS $database_name WITH (FORCE)" \
    -c "CREATE DATABASE $database_name" || exit 1
store_options=(--database "${postgres_url/\/postgres\?//$database_name?}")

# --- the two instances, as the unit starts them ------------------------------------------------
start_instance() {  # start_instance PORT
    local log="$work/instance-$1.out" started
    touch "$log"
    started=$(($(grep -c "Listening on" "$log") + 1))
    TRACKER_EMPLOYER_NAME=$employer_name TRACKER_EMPLOYER_PASSWORD=$employer_password \
        "$service" --listen "127.0.0.1:$1" --data "$data" "${store_options[@]}" \
        --cert "$pki/server.pem" --key "$pki/server.key" --balancer 127.0.0.1 \
        >>"$log" 2>&1 </dev/null &
    instance_pid[$1]=$!
    wait_until 60 bash -c "[ \$(grep -c 'Listening on' '$log') -ge $started ]" ||
        { echo "the instance on $1 did not start:"; cat "$log"; return 1; }
}
start_instance 8601 || exit 1
start_instance 8602 || exit 1

# --- the balancer: the sample configuration with the test's certificates -------------------------
# The trackers' certificate and the instances' are both the test CA's (for 127.0.0.1 and
# localhost). What belongs to a system daemon (the log socket, chroot, user, admin socket) is
# left out: the balancer logs each request to its output.
cat "$pki/server.pem" "$pki/server.key" >"$work/front.pem"
sed -e "s|/etc/haproxy/certs/tracker.pem|$work/front.pem|" \
    -e "s|/etc/haproxy/tracker-instances-ca.pem|$pki/ca.pem|" \
    -e "s|^    log /dev/log local0$|    log stderr format raw local0|" \
    -e '/^    chroot /d' -e '/^    user haproxy$/d' -e '/^    group haproxy$/d' \
    -e '/^    stats socket /d' "$sample_cfg" >"$work/haproxy.cfg"
for expected in "crt $work/front.pem" "ca-file $pki/ca.pem" "log stderr" "bind :443" \
    "server instance1 127.0.0.1:8601" "server instance2 127.0.0.1:8602" "bind 127.0.0.1:8404"; do
    grep -qF -- "$expected" "$work/haproxy.cfg" || { echo "the sample configuration has no '$expected'"; exit 1; }
done
haproxy -c -f "$work/haproxy.cfg" >"$work/haproxy-check.out" 2>&1 ||
    { cat "$work/haproxy-check.out"; exit 1; }
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.out" 2>&1 </dev/null &
pids+=($!)

# A field of one instance's line in the balancer's statistics: status (UP, DOWN, ...), scur
# (requests in progress on it).
instance_stat() {  # instance_stat NAME FIELD
    curl -s --max-time 5 'http://127.0.0.1:8404/stats;csv' | awk -F, -v name="$1" -v field="$2" '
        NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
        $1 == "instances" && $2 == name { print $(column[field]) }'
}
is_state() { [[ $(instance_stat "$1" status) == "$2"* ]]; }
check "the balancer finds both instances up" \
    wait_until 60 bash -c "$(declare -f instance_stat is_state); is_state instance1 UP && is_state instance2 UP"

# --- the load through the balancer, one instance killed and restarted --------------------------
acknowledged() { [ -f "$acks" ] && wc -l <"$acks" || echo 0; }
more_acknowledged_than() { [ "$(acknowledged)" -gt "$1" ]; }
uploads_served() { grep -cE '^POST /api/(upload/employee-activity|screenshot/upload) 200' "$work/instance-$1.out"; }
# Requests the balancer saw cut by instance1 (termination state S...: the server ended it).
cut_on_instance1() { grep -cE ' instances/instance1 .* S[HD]-- ' "$work/haproxy.out"; }
# Each employee at ten times the tracker's pace, long enough for a busy machine; interrupted
# below once the kill is over and a few more rounds went through, which ends it with the Stops.
"$load" --url https://127.0.0.1:443 --ca "$pki/ca.pem" --data "$data" "${store_options[@]}" \
    --employees "$employees" \
    --seconds 600 --warmup 1 --pace 10 --logins 0.05 --acks "$acks" >"$work/load.out" 2>&1 &
load_pid=$!
pids+=($load_pid)
check "uploads are acknowledged through the balancer" wait_until 180 more_acknowledged_than 300
check "both instances serve uploads" \
    bash -c "[ $(uploads_served 8601) -gt 0 ] && [ $(uploads_served 8602) -gt 0 ]"

# Killed while requests are in progress on it: at a moment the balancer counts some, and
# again after the restart until one kill has cut a request (most do).
kills=0
for attempt in 1 2 3; do
    wait_until 90 bash -c "$(declare -f instance_stat); [ \"\$(instance_stat instance1 scur)\" -gt 0 ]"
    kill -9 "${instance_pid[8601]}"
    wait "${instance_pid[8601]}" 2>/dev/null
    kills=$((kills + 1))
    during=$(acknowledged)
    check "kill $kills: the balancer takes the killed instance out" \
        wait_until 60 bash -c "$(declare -f instance_stat is_state); is_state instance1 DOWN"
    check "kill $kills: uploads go on through the other instance" wait_until 90 more_acknowledged_than $((during + 50))
    start_instance 8601 || exit 1
    check "kill $kills: the balancer takes the restarted instance back" \
        wait_until 60 bash -c "$(declare -f instance_stat is_state); is_state instance1 UP"
    served=$(uploads_served 8601)
    check "kill $kills: the restarted instance serves uploads again" \
        wait_until 90 bash -c "$(declare -f uploads_served); work='$work'; [ \$(uploads_served 8601) -gt $served ]"
    [ "$(cut_on_instance1)" -gt 0 ] && break
done
echo "requests cut by the kills: $(cut_on_instance1) (in $kills kills)"
check "a kill cut requests in progress" [ "$(cut_on_instance1)" -gt 0 ]

# A few more rounds, in which the loops send again what failed; then the day ends.
after=$(acknowledged)
wait_until 180 more_acknowledged_than $((after + 300))
kill -INT "$load_pid"
wait "$load_pid"
cat "$work/load.out"
sent_again=$(sed -n 's/^  sent again: \([0-9]*\) failed requests; \([0-9]*\) still.*/\1 \2/p' "$work/load.out")
echo "failed requests sent again, still unanswered: ${sent_again:-none reported}"
check "the requests that failed were sent again" [ "${sent_again%% *}" -gt 0 ]
check "every request sent again was answered 200 later" [ "${sent_again##* }" = 0 ]
check "every Stop was answered 200" grep -q '^  stop: [0-9]* sent at the end, 0 failed' "$work/load.out"

# --- nothing acknowledged is lost -------------------------------------------------------------
"$verify" --data "$data" "${store_options[@]}" --acks "$acks" | tee "$work/verify.out"
check "every upload answered 200 is in the database" [ "${PIPESTATUS[0]}" -eq 0 ]

# --- one employee's day, from either instance ---------------------------------------------------
# An employee with screenshots and activity: the first one the log acknowledged a screenshot for.
employee=$(awk -F'\t' '$1 == "screenshot" { print $2; exit }' "$acks")
day_page() {  # day_page PORT PATH OUT
    curl -s --fail --cacert "$pki/ca.pem" -u "$employer_name:$employer_password" \
        -o "$3" "https://127.0.0.1:$1$2"
}
for path in "/employees/$employee/day" "/employees/$employee/day.csv"; do
    kind=${path##*/}
    # Asked of the first instance, the second, the first again: if the first gave the same twice,
    # nothing changed in between, and the second must give exactly that. A page that changed
    # meanwhile (a day ending at midnight) is asked for again.
    same=""
    for _ in 1 2 3; do
        day_page 8601 "$path" "$work/$kind.a1" && day_page 8602 "$path" "$work/$kind.b" &&
            day_page 8601 "$path" "$work/$kind.a2" || break
        cmp -s "$work/$kind.a1" "$work/$kind.a2" || continue
        cmp -s "$work/$kind.a1" "$work/$kind.b" && same=yes || same=no
        break
    done
    echo "$path: $(wc -c <"$work/$kind.a1") bytes"
    check "$path is the same from either instance" [ "$same" = yes ]
done
check "the day page shows the employee's screenshots" grep -q 'screenshots/' "$work/day.a1"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
