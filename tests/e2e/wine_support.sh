# The Windows program under wine, for the scripts that drive it: source after e2e_support.sh.
# A wine prefix of the script's own (so the program's store starts empty), ended at exit.
wine_support=$(dirname "${BASH_SOURCE[0]}")/../support/wine.sh
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
at_exit+=('"$wine_support" stop "$WINEPREFIX"')
start_wine() {  # starts the prefix and its wineserver on $DISPLAY; sets home and db
    # A copy of the prefix the tests' fixture made once (TRACKER_WINE_TEMPLATE), where there is one.
    if [ -n "${TRACKER_WINE_TEMPLATE:-}" ] && [ ! -e "$WINEPREFIX" ]; then
        cp -a "$TRACKER_WINE_TEMPLATE" "$WINEPREFIX" || return 1
    fi
    "$wine_support" start "$WINEPREFIX" || { echo "the wine prefix did not start"; return 1; }
    home=$WINEPREFIX/drive_c/users/$(id -un)
    db=$home/VeltraTracker/morvaneTracker.db
}
start_windows_tracker() {  # start_windows_tracker EXE OUTFILE: sets pid and window
    (cd "$(dirname "$1")" && exec wine "./$(basename "$1")" >>"$2" 2>&1 </dev/null) &
    pid=$!
    pids+=($pid)
    window=$(find_window 60 --pid "$pid" --name "^Veltra Tracker")
}
# Wine takes its input from the X server's devices, as a user's typing: the keys go to the
# window in front, never to one named by a synthetic event.
sign_in_from_keyboard() {  # sign_in_from_keyboard EMAIL PASSWORD: from the login screen
    activate_window "$window"
    sleep 0.5
    # No field has the focus at first: Tab reaches the e-mail field, then the password, the
    # check box and the Login button.
    xdotool key Tab && xdotool type --delay 30 "$1"
    xdotool key Tab && xdotool type --delay 30 "$2"
    xdotool key Tab Tab space
}
# The icons docked in the tray host: wine's explorer docks one for each program's icon.
tray_icons() {
    local panel
    panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { print $1; exit }')
    [ -n "$panel" ] || { echo 0; return; }
    xwininfo -tree -id "$panel" | grep -c '("explorer.exe" "explorer.exe")'
}
