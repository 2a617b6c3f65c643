#!/usr/bin/env bash
# A request to quit through the single-instance channel (what the Windows installer sends before
# it replaces or removes the program) while a work session tracks a window: the tracker closes
# the session at the service as Stop does, stores the stretch of the window in front up to then,
# and ends with code 0. The tray's Exit, by contrast, leaves the session open.
# usage: quit_request_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 port=$5 titled_window=$6
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"
# The program's socket is in the user's runtime folder: one of the test's own.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
ended() { ! kill -0 "$pid" 2>/dev/null; }

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_tracker "$work/tracker.out"
[ -n "$window" ] || { cat "$work/tracker.out"; finish; exit 1; }
sign_in_and_start ada@example.test "pass word"
open_app editor "Budget 2027.ods - Editor"
xdotool windowactivate --sync "$app" 2>/dev/null
check "the tracker stores ticks" wait_until 30 bash -c "[ \$(sqlite3 '$db' 'SELECT count(*) FROM employee_activity_logs' 2>/dev/null || echo 0) -gt 0 ]"
segments_before=$(ever_committed application_usages)

socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'VeltraTracker-*' | head -1)
check "the program listens in the runtime folder (${socket:-no socket})" test -n "$socket"
answer=$(python3 - "$socket" <<'PYTHON'
import socket, sys
with socket.socket(socket.AF_UNIX) as s:
    s.settimeout(10)
    s.connect(sys.argv[1])
    s.sendall(b"quit\n")
    print(s.recv(16).decode().strip())
PYTHON
)
check "the program took the request (answer: $answer)" test "$answer" = ok
check "it ends" wait_until 30 ended
if ended; then
    wait "$pid"
    check "with code 0" test $? -eq 0
fi
check "it closed its work session at the service" grep -q "work-session/stop 200" "$work/service.out"
segments_after=$(ever_committed application_usages)
check "it stored the stretch in front up to then ($segments_before rows before, $segments_after after)" \
    test "$segments_after" -gt "$segments_before"
finish
