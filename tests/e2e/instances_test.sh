#!/usr/bin/env bash
# instances_test.sh SERVICE LOAD PKI HAPROXY_CFG DATABASE_URL
# Two tracker-service instances sharing one PostgreSQL database and one screenshot folder, behind
# HAProxy with the sample configuration (packaging/service/haproxy.cfg, its paths pointed at the
# test's files), on a network of the test's own (tests/support/isolated.sh). The load generator
# sends simulated trackers' requests through the balancer while one instance is killed (SIGKILL,
# with requests in progress on it) and restarted. Then: the balancer took the killed instance out
# and the restarted one back; every upload answered 200 is in the database; every request that
# failed was sent again by the generator's own loop, as the tracker does, and succeeded; and an
# employee's day page and CSV are the same, byte for byte, from either instance.
set -euo pipefail
service=$1 load=$2 pki=$3 sample_cfg=$4 database_base=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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
    [ -n "${database:-}" ] && drop_database
    rm -rf "$work"
}
trap cleanup EXIT

employees=120 seconds=75
employer_name=boss employer_password="open sesame"
data="$work/data"
mkdir -p "$data"

# A database of the test's own on the fixture's server.
# shellcheck source=/dev/null
source "$here/../support/postgres_database.sh"
database=$(create_database instances)

# --- the two instances, as the unit starts them ------------------------------------------------
start_instance() {  # start_instance PORT
    local log="$work/instance-$1.out" started
    touch "$log"
    started=$(($(grep -c "Listening on" "$log") + 1))
    TRACKER_EMPLOYER_NAME=$employer_name TRACKER_EMPLOYER_PASSWORD=$employer_password \
        "$service" --listen "127.0.0.1:$1" --data "$data" --database "$database" \
        --cert "$pki/server.pem" --key "$pki/server.key" --balancer 127.0.0.1 \
        >>"$log" 2>&1 </dev/null &
    instance_pid[$1]=$!
    wait_until 20 bash -c "[ \$(grep -c 'Listening on' '$log') -ge $started ]" ||
        { echo "instance on $1 did not start:"; cat "$log"; return 1; }
}
start_instance 8601
start_instance 8602

# --- the balancer: the sample configuration with the test's certificates -------------------------
# The trackers' certificate and the instances' are both the test CA's (for 127.0.0.1 and
# localhost). What runs as a system daemon (its log socket, chroot, user, admin socket) is left
# to the test's process.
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

# One instance's line of the balancer's statistics: its state (UP, DOWN, ...) and the requests
# in progress on it (scur).
instance_stat() {  # instance_stat NAME FIELD
    curl -s --max-time 5 'http://127.0.0.1:8404/stats;csv' | awk -F, -v name="$1" -v field="$2" '
        NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
        $1 == "instances" && $2 == name { print $(column[field]) }'
}
is_state() { [[ $(instance_stat "$1" status) == "$2"* ]]; }
check "the balancer finds both instances up" \
    wait_until 20 bash -c "$(declare -f instance_stat is_state); is_state instance1 UP && is_state instance2 UP"
