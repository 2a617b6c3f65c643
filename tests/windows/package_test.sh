#!/usr/bin/env bash
# The Windows package as a user gets it, under wine. The zip: unpacked into a temporary folder,
# every DLL that its program and plugins import is in it or is one of Windows' own, and the
# program started from there shows its window. The installer: a silent install puts the program,
# its Start-menu entry and its start at login in place; a second install over a running tracker
# (an upgrade) ends it, replaces its files and starts the new one; and the uninstaller, with the
# tracker running, ends it and takes everything away.
# usage: package_test.sh ZIP INSTALLER TOOL_PREFIX   (x86_64-w64-mingw32-: objdump, windres)
#   WINEPREFIX names a started prefix; DISPLAY an X server with a window manager.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/find_window.sh"
zip=$1
installer=$2
objdump=${3}objdump
windres=${3}windres
program=veltra-tracker.exe
title="Veltra Tracker APP (1.7)"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_value=VeltraTracker
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VeltraTracker'
# Windows' own DLLs: present on every Windows 10 and 11. Anything else must come in the zip.
declare -A system_dll=()
for name in advapi32 authz bcrypt comdlg32 crypt32 d3d9 d3d11 d3d12 dnsapi dwmapi dwrite dxgi \
    gdi32 imm32 iphlpapi kernel32 msvcrt mpr ncrypt netapi32 normaliz ole32 oleaut32 secur32 \
    setupapi shcore shell32 shlwapi user32 userenv uxtheme version winhttp winmm wldap32 ws2_32 \
    wtsapi32; do
    system_dll[$name.dll]=1
done

failures=0
passes=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
export WINEDEBUG=-all
# No Mono or Gecko offers, and no menu entries on this machine's desktop for the shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

windows_path() { # the Unix path of a Windows path
    winepath -u "$1" 2>/dev/null
}
windows_variable() { # the value of an environment variable as Windows programs see it
    wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'
}
registry_value() { # KEY VALUE: the data of a registry value, or nothing
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# --- the zip ----------------------------------------------------------------------------------
python3 -m zipfile -e "$zip" "$work/zip" || { echo "FAILED: the zip unpacks"; exit 1; }
folder="$work/zip/${program%.exe}"
check "the zip holds the program in ${folder##*/}/" test -f "$folder/$program"
check "the program's images are in resources/" \
    test -f "$folder/resources/icon64.png" -a -f "$folder/resources/logo.png"
check "the platform plugin is in platforms/" test -f "$folder/platforms/qwindows.dll"
check "the style plugin is in styles/" test -f "$folder/styles/qwindowsvistastyle.dll"

resources=$("$windres" -i "$folder/$program" -O rc 2>/dev/null)
check "the program is windowed (no console)" \
    grep -q 'Subsystem.*(Windows GUI)' <("$objdump" -p "$folder/$program")
check "the program carries its icon" grep -q 'Type: group icon' <<<"$resources"
check "its version information says 1.7" grep -q 'VALUE "ProductVersion", "1.7"' <<<"$resources"
check "its manifest makes it per-monitor DPI aware (PerMonitorV2, else PerMonitor)" \
    grep -q 'PerMonitorV2, PerMonitor<' <<<"$resources"

declare -A shipped=()
while IFS= read -r -d '' dll; do
    name=${dll##*/}
    shipped[${name,,}]=1
done < <(find "$folder" -maxdepth 1 -iname '*.dll' -print0)
missing=()
while IFS= read -r -d '' module; do
    while read -r name; do
        name=${name,,}
        [[ -n ${shipped[$name]:-} || -n ${system_dll[$name]:-} || $name == api-ms-win-* ]] ||
            missing+=("${module#"$folder"/} imports $name")
    done < <("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: *//p')
done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
check "every imported DLL is in the zip or one of Windows' own (${missing[*]:-all found})" \
    test "${#missing[@]}" -eq 0
for library in libsqlite3-0.dll libwebp.dll libcurl.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll; do
    check "$library is in the zip" test -n "${shipped[${library,,}]:-}"
done

# The tracker's window once it shows, within 90 s (wine makes and ends many windows meanwhile).
tracker_window() { find_window 90 --name "^${title//(/\\(}$"; }

# Started from the unpacked zip alone, the program shows its window.
profile=$(windows_path "$(windows_variable USERPROFILE)")
had_data=no
[ -e "$profile/VeltraTracker" ] && had_data=yes
(cd "$work" && exec wine "$folder/$program" >"$work/program.out" 2>&1) &
pid=$!
window=$(tracker_window)
check "the unpacked program shows its window ($(head -c 300 "$work/program.out"))" test -n "$window"
if [ -n "$window" ]; then
    size=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')
    check "the window is 300x500 (${size:-unknown})" test "$size" = "300x500"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=
wine taskkill /f /im "$program" >/dev/null 2>&1
[ "$had_data" = no ] && rm -rf "$profile/VeltraTracker"

# --- the installer ----------------------------------------------------------------------------
timeout 180 wine "$installer" /S
check "the installer ends with success" test $? -eq 0
local_appdata=$(windows_path "$(windows_variable LOCALAPPDATA)")
start_menu="$(windows_path "$(windows_variable APPDATA)")/Microsoft/Windows/Start Menu/Programs"
shortcut="$start_menu/Veltra Tracker.lnk"
install_location=$(registry_value "$uninstall_key" InstallLocation)
installed=$(windows_path "$install_location")
check "it installs for the user into %LOCALAPPDATA%\\Programs ($install_location)" \
    test -n "$installed" -a "$installed" = "$local_appdata/Programs/Veltra Tracker"
if [ -d "$installed" ]; then
    check "the installed folder is the zip's program with the uninstaller" \
        diff <(cd "$folder" && find . | sort) <(cd "$installed" && find . ! -name uninstall.exe | sort)
    check "the installed program is the zip's" cmp -s "$folder/$program" "$installed/$program"
fi
check "the Start menu has the entry" test -f "$shortcut"
check "the entry starts the installed program" grep -aq "$program" "$shortcut"
run_command=$(registry_value "$run_key" "$run_value")
check "the program starts at login ($run_command)" \
    test "$run_command" = "\"$install_location\\$program\""
check "the installed programs list names it" \
    test "$(registry_value "$uninstall_key" DisplayName)" = "Veltra Tracker"

running() { # running PID: the process is there and not yet ended
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -n "$state" ] && [[ $state != Z* ]]
}
ended() { # ended PID: the process ends within 30 s
    for _ in $(seq 60); do running "$1" || return 0; sleep 0.5; done
    return 1
}
start_installed() { # the installed program, until its window shows; sets pid
    (cd "$work" && exec wine "$installed/$program" >>"$work/installed.out" 2>&1 </dev/null) &
    pid=$!
    tracker_window >/dev/null
}
shown_tracker() { # the pid of the process whose window shows within 90 s (wine's own pid)
    local window
    window=$(tracker_window) && xdotool getwindowpid "$window" 2>/dev/null
}
restarted=
had_data=no
[ -e "$profile/VeltraTracker" ] && had_data=yes

# An upgrade while the tracker runs. The installed program stands for an older build: a byte
# more at its end, which Windows ignores, tells it from the new one.
if [ -f "$installed/$program" ]; then
    printf 'x' >>"$installed/$program"
    if start_installed; then
        timeout 180 wine "$installer" /S
        check "an install over the running tracker ends with success" test $? -eq 0
        check "it ended the running tracker" ended "$pid"
        check "it replaced the running program's file" cmp -s "$folder/$program" "$installed/$program"
        restarted=$(shown_tracker)
        check "it started the new tracker again (pid ${restarted:-none})" \
            test -n "$restarted" -a "$restarted" != "$pid"
    else
        check "the installed program shows its window ($(head -c 300 "$work/installed.out"))" false
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
fi

check "the uninstaller is installed" test -f "$installed/uninstall.exe"
if [ -f "$installed/uninstall.exe" ]; then
    # The tracker that the upgrade started again, else one started here.
    if [ -n "$restarted" ] && running "$restarted"; then
        tracker=$restarted
    else
        start_installed
        tracker=$pid
    fi
    check "the installed program runs before the uninstaller (pid $tracker)" running "$tracker"
    # The uninstaller copies itself away and returns at once; its copy does the work.
    wine "$installed/uninstall.exe" /S
    for _ in $(seq 120); do [ -e "$installed" ] || break; sleep 0.5; done
    check "the uninstaller ended the running tracker" ended "$tracker"
    check "the uninstaller removes the program's folder ($(ls "$installed" 2>/dev/null | head -5 | tr '\n' ' '))" \
        test ! -e "$installed"
    check "the uninstaller removes the Start-menu entry" test ! -e "$shortcut"
    check "the uninstaller removes the start at login" \
        bash -c "! wine reg query '$run_key' /v '$run_value' >/dev/null 2>&1"
    check "the uninstaller removes the installed programs entry" \
        bash -c "! wine reg query '$uninstall_key' >/dev/null 2>&1"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
fi
wine taskkill /f /im "$program" >/dev/null 2>&1
[ "$had_data" = no ] && rm -rf "$profile/VeltraTracker"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
