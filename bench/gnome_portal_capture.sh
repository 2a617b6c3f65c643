#!/usr/bin/env bash
# A screenshot on GNOME: GNOME Shell 43 headless on a 1920x1080 monitor (tests/gnome/
# gnome_session.sh), the permission stored as GNOME's prompt stores it, and five captures by the
# program's GNOME screen grab (the portal's request, its PNG read into a frame, the file deleted),
# each in a process of its own (tests/gnome/gnome_desktop_probe) timed by /usr/bin/time: wall
# time and peak memory. Skipped without GNOME Shell.
# usage: bench/gnome_portal_capture.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
probe="$build/tests/gnome/gnome_desktop_probe"
[ -x "$probe" ] || { echo "skipped: build gnome_desktop_probe first"; exit 0; }
folder=$(mktemp -d /tmp/tracker-gnome-bench-XXXXXX)
cp "$probe" "$folder/"
cat >"$folder/measure.sh" <<'MEASURE'
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
    screenshot true screenshot "" "['yes']" >/dev/null
./gnome_desktop_probe screenshot >/dev/null  # starts the portal and its GNOME backend
echo "cores: $(nproc); 1920x1080 through the portal, one process per capture:"
for _ in 1 2 3 4 5; do
    /usr/bin/time -f "  %e s wall, %U s user, peak %M KB" ./gnome_desktop_probe screenshot 2>&1
done
MEASURE
"$root/tests/gnome/gnome_session.sh" "$folder" bash "$folder/measure.sh" 2>&1 |
    grep -E '^(cores|screenshot|  [0-9])|skipped'
code=${PIPESTATUS[0]}
rm -rf "$folder"
[ "$code" -eq 77 ] && exit 0
exit "$code"
