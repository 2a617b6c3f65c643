#!/usr/bin/env bash
# template PREFIX | start PREFIX | stop PREFIX
# template makes a wine prefix once and ends its wineserver, so that tests can copy it (copying
# takes a second, making one takes half a minute). start prepares a prefix for the Windows tests
# and keeps its wineserver running between them.
# A wineserver started by a test would inherit CTest's output pipes and keep CTest waiting, so
# it is started here, detached, with its output in PREFIX/wine.log.
set -euo pipefail
export WINEDEBUG=-all
# Skip the Mono and Gecko installers that a new prefix would otherwise offer in a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
case "${1:-}" in
template)
    export WINEPREFIX=$2
    # Made once per build tree; a copy that a newer wine finds old is updated when it starts.
    [ -f "$WINEPREFIX/.template-made" ] && exit 0
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    log="$WINEPREFIX/wine.log"
    if ! wine wineboot --init </dev/null >>"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    # Returns once wine's own services have ended and the server has written the registry.
    wineserver -w </dev/null >>"$log" 2>&1
    touch "$WINEPREFIX/.template-made"
    ;;
start)
    export WINEPREFIX=$2
    mkdir -p "$WINEPREFIX"
    log="$WINEPREFIX/wine.log"
    : >"$log"
    wineserver -p </dev/null >>"$log" 2>&1
    # Creates or updates the prefix and starts wine's own services; returns when they are up.
    if ! wine wineboot </dev/null >>"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
stop)
    export WINEPREFIX=$2
    [ -d "$WINEPREFIX" ] || exit 0
    wineserver -k </dev/null >/dev/null 2>&1 || true
    # Returns once the server is gone, so that a following start gets a fresh one.
    timeout 30 wineserver -w </dev/null >/dev/null 2>&1 || true
    ;;
*) echo "usage: $0 template PREFIX | start PREFIX | stop PREFIX" >&2; exit 2 ;;
esac
