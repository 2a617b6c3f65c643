#!/usr/bin/env bash
# The Windows program at 150 % and 200 % display scale, under wine with its dots per inch
# (LogPixels 144 and 192): the window keeps its 300x500 logical pixels (450x750 and 600x1000
# physical), and the screen grab covers the whole primary monitor in physical pixels. Wine's
# virtual desktop stands for a 2560x1600 monitor, larger than the tests' X screen.
# usage: scaling_test.sh PROGRAM GRAB_TEST DESK_APPS
#   PROGRAM: the program in its folder with its DLLs; GRAB_TEST: windows_screen_grab_test.exe;
#   DESK_APPS: desk_apps.exe, which measures the window. DISPLAY: an X server; WINEPREFIX: a
#   started prefix of the test's own (its scale and desktop are changed).
set -uo pipefail
program=$(realpath "$1")
grab_test=$(realpath "$2")
desk_apps=$(realpath "$3")
monitor=2560x1600
title="Veltra Tracker APP (1.7)"
wine_support=$(dirname "$0")/../support/wine.sh

work=$(mktemp -d)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
passes=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$monitor" /f >/dev/null 2>&1
for dpi in 144 192; do
    percent=$((dpi * 100 / 96))
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    # Wine reads the scale and the desktop when its server starts.
    "$wine_support" stop "$WINEPREFIX"
    "$wine_support" start "$WINEPREFIX" || { echo "FAILED: the wine prefix starts again"; exit 1; }

    TRACKER_EXPECTED_SCREEN=$monitor TRACKER_EXPECTED_DPI=$dpi \
        wine "$grab_test" --gtest_filter='*WhenScaled' >"$work/grab.out" 2>&1
    grabbed=$?
    check "at $percent %: the screen grab is the monitor's $monitor physical pixels \
($(grep -E -A1 'Which is|Failure|SKIPPED|error' "$work/grab.out" | tr -s ' \r\n' ' ' | head -c 300))" \
        test "$grabbed" -eq 0 -a -z "$(grep SKIPPED "$work/grab.out")"

    (cd "$work" && exec wine "$program" >"$work/program.out" 2>&1 </dev/null) &
    pid=$!
    size=$(wine "$desk_apps" --measure "$title" 2>/dev/null | tr -d '\r')
    expected="$((300 * dpi / 96))x$((500 * dpi / 96))"
    check "at $percent %: the window is 300x500 logical pixels, $expected physical (${size:-no window: $(head -c 300 "$work/program.out")})" \
        test "$size" = "$expected"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    wine taskkill /f /im "$(basename "$program")" >/dev/null 2>&1
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
