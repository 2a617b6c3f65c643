#!/usr/bin/env bash
# An upgrade of the Windows program while it tracks a work session, under wine, against the
# reference service. The installer asks the running tracker to quit through its single-instance
# pipe: the tracker closes its work session as Stop does and stores what it recorded up to then
# before it ends, and a program of the same file name in another folder lives on. The installer
# then starts the new tracker. The uninstaller ends that one and keeps the user's data.
# The installed program stands for the older build: the end-to-end flavour is put in its place
# after the first install, since it talks to this build's service and trusts its test CA.
# usage: windows_upgrade.sh INSTALLER TRACKER_E2E_EXE SERVICE PKI PORT HELPER_EXE
#   HELPER_EXE: tests/windows/instance_helper.exe, the same-named program ("idle")
set -uo pipefail
installer=$1 tracker_e2e=$2 service=$3 pki=$4 port=$5 helper=$6
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/e2e_support.sh"
source "$here/wine_support.sh"
# No menu entries on this machine's desktop for the installer's shortcut.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
start_wine || exit 1

windows_path() { winepath -u "$1" 2>/dev/null; }
windows_variable() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
running() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null); [ -n "$state" ] && [[ $state != Z* ]]; }
ended() { ! running "$1"; }
has_ticks() { test "$(ever_committed employee_activity_logs)" -gt 0; }
uninstalled() { test ! -e "$installed"; }

add_employee ada@example.test "pass word" "Ada Lovelace" || exit 1
start_service || exit 1

timeout 180 wine "$installer" /S
check "the first install ends with success" test $? -eq 0
installed="$(windows_path "$(windows_variable LOCALAPPDATA)")/Programs/Veltra Tracker"
check "the program is installed" test -f "$installed/veltra-tracker.exe"
cp "$tracker_e2e" "$installed/veltra-tracker.exe" || { finish; exit 1; }

mkdir -p "$work/other"
cp "$helper" "$work/other/veltra-tracker.exe"
(cd "$work/other" && exec wine ./veltra-tracker.exe idle >/dev/null 2>&1 </dev/null) &
same_name=$!
pids+=($same_name)

start_windows_tracker "$installed/veltra-tracker.exe" "$work/tracker.out"
check "the installed tracker shows its window" test -n "$window"
[ -n "$window" ] || { cat "$work/tracker.out"; finish; exit 1; }
tracker=$pid
sign_in_from_keyboard ada@example.test "pass word"
check "the dashboard comes up" wait_until 30 start_button_shows
click_session_button
check "Start opens a work session" wait_until 20 rows_are work_sessions 1
check "the tracker stores ticks" wait_until 30 has_ticks
segments_before=$(ever_committed application_usages)

# The upgrade.
timeout 180 wine "$installer" /S >"$work/upgrade.out" 2>&1
check "the upgrade ends with success" test $? -eq 0
check "it ended the running tracker" wait_until 30 ended "$tracker"
check "the tracker said it was asked to quit" grep -q "Asked to quit" "$work/tracker.out"
check "it closed its work session at the service first" \
    grep -q "work-session/stop 200" "$work/service.out"
segments_after=$(ever_committed application_usages)
check "its last stretch in front was stored ($segments_before rows before, $segments_after after)" \
    test "$segments_after" -gt "$segments_before"
check "the program of the same name in another folder lives on" running "$same_name"
check "the upgrade replaced the program" bash -c "! cmp -s '$tracker_e2e' '$installed/veltra-tracker.exe'"
new_window=$(find_window 90 --name '^Veltra Tracker APP')
new_tracker=$(xdotool getwindowpid "$new_window" 2>/dev/null)
check "it started the new tracker (pid ${new_tracker:-none})" \
    test -n "$new_tracker" -a "$new_tracker" != "$tracker"

# The uninstaller copies itself away and returns at once; its copy does the work.
wine "$installed/uninstall.exe" /S
check "the uninstaller removes the program" wait_until 60 uninstalled
[ -n "$new_tracker" ] && check "it ended the new tracker" wait_until 30 ended "$new_tracker"
check "it keeps the user's data in %USERPROFILE%\\VeltraTracker" test -f "$db"
check "the program of the same name still lives" running "$same_name"
finish
