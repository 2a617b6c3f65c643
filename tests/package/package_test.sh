#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build, unpacked with
# dpkg-deb into a temporary folder (nothing is installed on the machine), checked file by
# file, and its program started under Xvfb with a fresh home folder.
# usage: package_test.sh BUILD_DIR   (DISPLAY must name a running X server with a window manager)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/find_window.sh"
build=$1
package=veltra-tracker
title="Veltra Tracker APP (1.7)"
failures=0
passes=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack builds the package"
    exit 1
fi
debs=("$work"/out/${package}_*.deb)
check "cpack makes one package (${debs[*]##*/})" test "${#debs[@]}" -eq 1 -a -f "${debs[0]}"
deb=${debs[0]}
root="$work/root"
dpkg-deb -x "$deb" "$root"

program="$root/usr/bin/$package"
menu_entry="$root/usr/share/applications/$package.desktop"
autostart_entry="$root/etc/xdg/autostart/$package.desktop"
check "the program is in /usr/bin" test -x "$program"
check "the images are in /usr/share/$package" \
    test -f "$root/usr/share/$package/icon64.png" -a -f "$root/usr/share/$package/logo.png"
for entry in "$menu_entry" "$autostart_entry"; do
    name=${entry#"$root"}
    check "$name exists" test -f "$entry"
    [ -f "$entry" ] || continue
    check "$name passes desktop-file-validate" desktop-file-validate "$entry"
    exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    check "$name starts the packaged program (Exec=$exec_command)" test -x "$root/usr/bin/$exec_command"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    check "$name names an icon of the package (Icon=$icon)" \
        test -n "$icon" -a -f "$root/usr/share/icons/hicolor/64x64/apps/$icon.png"
done
extension="$root/usr/share/gnome-shell/extensions/veltra-tracker@veltra.example"
check "the GNOME Shell extension is installed for every user" \
    test -f "$extension/metadata.json" -a -f "$extension/extension.js" -a -f "$extension/focusPublisher.js"
check "the extension's metadata names its folder and GNOME 43" python3 -c '
import json, sys
metadata = json.load(open(sys.argv[1] + "/metadata.json"))
sys.exit(not (metadata["uuid"] == sys.argv[1].rsplit("/", 1)[1] and "43" in metadata["shell-version"]))
' "$extension"
check "the autostart entry is a conffile" \
    grep -qx "/etc/xdg/autostart/$package.desktop" <(dpkg-deb -I "$deb" conffiles 2>/dev/null)

# Every package named in Depends, alternatives too, must exist in the distribution.
depends=$(dpkg-deb -f "$deb" Depends)
unknown=()
for name in $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//'); do
    apt-cache show "$name" >/dev/null 2>&1 || unknown+=("$name")
done
check "Depends names only packages of the distribution (unknown: ${unknown[*]:-none})" \
    test -n "$depends" -a "${#unknown[@]}" -eq 0
check "Depends lists the libraries the program links (${depends:0:60}...)" \
    grep -q 'libqt6widgets6' <<<"$depends"

# Started from an empty working directory, the program can find its images only through
# the unpacked tree it lies in.
mkdir -p "$work/home" "$work/elsewhere"
(cd "$work/elsewhere" && HOME="$work/home" exec "$program" >"$work/program.out" 2>&1) &
pid=$!
window=$(find_window 20 --pid "$pid" --name "^${title//(/\\(}$")
window=${window//)/}
check "the unpacked program shows its window ($(head -c 300 "$work/program.out"))" test -n "$window"
check "the program found its logo" bash -c "! grep -q 'Error loading logo' '$work/program.out'"
if [ -n "$window" ]; then
    wm_class=$(xprop -id "$window" WM_CLASS)
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$menu_entry")
    check "the window's class ($wm_class) is the menu entry's StartupWMClass ($startup_class)" \
        grep -q "\"$startup_class\"\$" <<<"$wm_class"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
code=$?
grep -v 'running with root privileges' "$work/lintian.log"
check "lintian finds no error or warning" test "$code" -eq 0

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
