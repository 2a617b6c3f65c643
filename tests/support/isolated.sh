#!/usr/bin/env bash
# isolated.sh STATEDIR [--display N] [--wm] [--tray PROBE] [--sway] [--wine TEMPLATE] -- COMMAND...
# Runs one end-to-end test on a network and a desktop of its own, so that such tests run side by
# side instead of taking turns:
# - a network namespace with only loopback: the reference service's port, which the end-to-end
#   build of the program has compiled in, belongs to this test alone (and no other program on
#   the machine can take it or answer on it);
# - --display N: Xvfb on display :N (DISPLAY is set), with openbox (--wm) and trayer as the tray
#   host (--tray, PROBE tells when it owns the tray selection);
# - --sway: a headless sway of its own, its state in STATEDIR/sway (tests/support/sway.sh);
# - --wine TEMPLATE: a copy of the wine prefix TEMPLATE (made once by `wine.sh template`) with
#   its wineserver started on the display; WINEPREFIX names it.
# TMPDIR is a folder of its own below /tmp (short: sockets go there, and a socket's path has
# at most 107 bytes). STATEDIR keeps the pids and that folder's name, so that a run that was
# killed is cleaned up by the next. Ends what it started and exits with the command's code.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=$1
shift

# Into a network namespace of its own first, so that everything below starts inside it. X and
# the test buses are reached through sockets in the file system, which every namespace shares.
if [ -z "${TRACKER_ISOLATED_NETWORK:-}" ]; then
    if [ "$(id -u)" = 0 ]; then own_network=(unshare --net); else own_network=(unshare --map-root-user --net); fi
    TRACKER_ISOLATED_NETWORK=1 exec "${own_network[@]}" -- "$0" "$state" "$@"
fi
ip link set lo up

display="" wm="" tray_probe="" sway="" wine_template=""
while [ $# -gt 0 ]; do
    case "$1" in
    --display) display=$2; shift 2 ;;
    --wm) wm=--wm; shift ;;
    --tray) tray_probe=$2; shift 2 ;;
    --sway) sway=1; shift ;;
    --wine) wine_template=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "isolated.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 STATEDIR [--display N] [--wm] [--tray PROBE] [--sway] [--wine TEMPLATE] -- COMMAND..." >&2; exit 2; }

stop_all() {
    [ -n "$wine_template" ] && "$here/wine.sh" stop "$state/wineprefix" >/dev/null 2>&1
    [ -n "$tray_probe" ] && "$here/trayer.sh" stop "$state/trayer" >/dev/null 2>&1
    [ -n "$sway" ] && "$here/sway.sh" stop "$state/sway" >/dev/null 2>&1
    [ -n "$display" ] && "$here/xvfb.sh" stop "$state/xvfb" >/dev/null 2>&1
    [ -f "$state/tmpdir" ] && rm -rf "$(cat "$state/tmpdir")" "$state/tmpdir"
    rm -rf "$state/wineprefix"
    return 0
}
mkdir -p "$state"
stop_all  # what a killed run left behind
trap stop_all EXIT
TMPDIR=$(mktemp -d "/tmp/tracker-$(basename "$state").XXXXXX")
echo "$TMPDIR" >"$state/tmpdir"
export TMPDIR

if [ -n "$display" ]; then
    "$here/xvfb.sh" start "$display" "$state/xvfb" $wm
    export DISPLAY=:$display
fi
[ -n "$tray_probe" ] && "$here/trayer.sh" start "$state/trayer" "$tray_probe"
[ -n "$sway" ] && "$here/sway.sh" start "$state/sway"
if [ -n "$wine_template" ]; then
    cp -a "$wine_template" "$state/wineprefix"
    "$here/wine.sh" start "$state/wineprefix"
    export WINEPREFIX=$state/wineprefix
fi

set +e
"$@"
code=$?
exit $code
