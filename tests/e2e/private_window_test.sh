#!/usr/bin/env bash
# A private browsing window's page name never leaves the window: the real program under Xvfb,
# with a window titled as Firefox titles a private window, a browser window and an editor in
# turn. The private window's time arrives as the website "Private window"; its page name is in
# none of the requests the tracker sent (recorded by a proxy in front of the service), in no
# file of the tracker's (its database and journal, byte for byte, deleted rows included as far
# as SQLite leaves them) and in no file of the service's.
# usage: private_window_test.sh TRACKER SERVICE RESOURCES PKI PORT TITLED_WINDOW
set -uo pipefail
tracker=$1 service=$2 resources=$3 pki=$4 front_port=$5 titled_window=$6
port=$((front_port + 100))  # the service itself; the tracker talks to the proxy in front of it
source "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

secret="Online banking of Ada"
private_title="$secret — Mozilla Firefox Private Browsing"
page_title="Docs — Mozilla Firefox"  # Firefox's em dash on Linux

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1
start_proxy "$work/requests" || exit 1
start_tracker "$work/tracker.out"
sign_in_and_start ada@example.test "pass word"

open_app editor "Letter.odt - Editor" && editor=$app
open_app firefox "$private_title" && private=$app
mkdir -p "$work/other" && cp "$titled_window" "$work/other/firefox"
"$work/other/firefox" "$page_title" >"$work/page.id" 2>/dev/null &
pids+=($!)
wait_until 10 test -s "$work/page.id" && page=$(cat "$work/page.id")

private_ms=0
in_front() {  # in_front WINDOW SECONDS [private]: the window in front, with input
    local from now
    activate_window "$1"
    from=$(date +%s%3N)
    while [ $(($(date +%s%3N) - from)) -lt $(($2 * 1000)) ]; do
        xdotool mousemove_relative -- 5 5 mousemove_relative -- -5 -5
        sleep 0.3
    done
    now=$(date +%s%3N)
    [ "${3:-}" = private ] && private_ms=$((private_ms + now - from))
}
in_front "$editor" 6
in_front "$private" 10 private
in_front "$page" 6
in_front "$private" 6 private
in_front "$editor" 4

activate_window "$window"
click_session_button  # Stop
check "Stop closes the session at the service" wait_until 20 grep -q "work-session/stop 200" "$work/service.out"
check "everything recorded reaches the service" wait_until 60 nothing_pending
check_segments_arrived_once

private_samples=$(samples_of website_usages domain "Private window")
check "the private window's time arrived as the website \"Private window\": $private_samples samples for $private_ms ms" \
    about "$private_samples" "$private_ms" 2
check "the browser's page arrived as the website \"Docs\"" test "$(samples_of website_usages domain Docs)" -ge 1
check "the requests carried the activity (the recording works)" \
    bash -c 'grep -aqF "Private window" "$1" && grep -aqF "Letter.odt - Editor" "$1"' _ "$work/requests"
check "the private page's name is in no request the tracker sent" bash -c '! grep -aqF "$1" "$2"' _ "$secret" "$work/requests"
# Each search finds the editor's title, searched the same way: the files hold titles as they
# were seen, so that a name missing from them is a name never written.
ordinary="Letter.odt - Editor"
check "the editor's title is in the tracker's files ($(grep -rlaF "$ordinary" "$home" | xargs -r -n1 basename | tr '\n' ' '))" \
    grep -raqF "$ordinary" "$home"
check "the private page's name is in no file of the tracker's" bash -c '! grep -raqF "$1" "$2"' _ "$secret" "$home"
check "the editor's title is in the service's files" grep -raqF "$ordinary" "$data"
check "the private page's name is in no file of the service's" bash -c '! grep -raqF "$1" "$2"' _ "$secret" "$data"
check "the private page's name is not in the service's home page" bash -c '! grep -qF "$1" <<<"$2"' _ "$secret" "$(home_page)"
finish
