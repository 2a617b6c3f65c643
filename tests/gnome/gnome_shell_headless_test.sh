#!/usr/bin/env bash
# The GNOME backends inside a real GNOME Shell, run headless (a virtual 1920x1080 monitor)
# in a session bus of its own, with the program's Shell extension installed and enabled, a
# native Wayland window, real input through Mutter's remote desktop interface, and the
# desktop portal (xdg-desktop-portal with its GNOME backend) for screenshots, GNOME's
# permission prompt included.
# scripts/install-deps.sh installs GNOME Shell and the portal.
# usage: gnome_shell_headless_test.sh PROBE EXTENSION_DIR SCRIPTS_DIR
set -uo pipefail
probe=$1
extension=$2
scripts=$3
uuid=veltra-tracker@veltra.example

work=$(mktemp -d /tmp/tracker-gnome-shell-XXXXXX)
cp "$probe" "$scripts"/wayland_window.js "$scripts"/remote_input.js "$scripts"/gnome_waits.sh "$work/"
mkdir -p "$work/.local/share/gnome-shell/extensions"
cp -r "$extension" "$work/.local/share/gnome-shell/extensions/$uuid"
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Inside the session bus, as the unprivileged user.
set -uo pipefail
source ./gnome_waits.sh

failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
# The extension, enabled as a user would, publishes the focused window.
check "without the extension the window cannot be read" "window unavailable" "$(./gnome_desktop_probe window)"
gnome-extensions enable "$UUID"
for _ in $(seq 50); do gdbus wait --session --timeout 1 com.veltra.Tracker.Shell 2>/dev/null && break; done
check "the extension is enabled" "ENABLED" "$(gnome-extensions info "$UUID" | sed -n 's/^ *State: //p')"
GDK_BACKEND=wayland gjs wayland_window.js "Tracker test window ✓" 2>>window.log &
window=$!
shows_test_window() {
    seen=$(./gnome_desktop_probe window)
    [ "$seen" = "window Tracker test window ✓|gjs-console" ]
}
gnome_wait_until 30 shows_test_window
check "the focused native window, its title and its process" "window Tracker test window ✓|gjs-console" "$seen"
kill $window; wait $window 2>/dev/null

# Activity from Mutter's idle monitor: idle after 10 s without input, active at real pointer
# moves (through Mutter's remote desktop interface).
idle_ms() {
    gdbus call --session --dest org.gnome.Mutter.IdleMonitor \
        --object-path /org/gnome/Mutter/IdleMonitor/Core \
        --method org.gnome.Mutter.IdleMonitor.GetIdletime | sed 's/^(uint64 \([0-9]*\),)$/\1/'
}
idle() { [ "$(idle_ms)" -gt 10500 ] 2>/dev/null; }
gnome_wait_until 40 idle
check "an idle user is not reported" "reports 0" "$(./gnome_desktop_probe activity 2 | grep reports)"
./gnome_desktop_probe activity 30 2 >activity.out &
listener=$!
gnome_wait_until 20 grep -q listening activity.out
gjs remote_input.js pointer 20 2>>remote.log
wait $listener
reports=$(sed -n 's/^reports //p' activity.out)
check "input through Mutter makes the user active (reports: $reports)" yes "$([ "${reports:-0}" -ge 2 ] && echo yes || echo no)"

# Screenshots through the portal. GNOME's own prompt (xdg-desktop-portal-gnome) comes at the
# first request and is answered with the keyboard through Mutter: Return denies, Tab and
# Return allow.
set_permission() {
    gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
        --object-path /org/freedesktop/impl/portal/PermissionStore \
        --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
        screenshot true screenshot "" "['$1']" >/dev/null
}
answer_prompt() {  # answer_prompt KEYSYM...: asks, and answers GNOME's prompt
    ./gnome_desktop_probe ask >ask.out &
    local asker=$!
    gnome_wait_until 60 gnome_prompt_is_up
    for key in "$@"; do gjs remote_input.js key "$key" 2>>remote.log; done
    wait $asker
    cat ask.out
}
check "nothing is stored before the user is asked" "permission not_asked" "$(./gnome_desktop_probe permission)"
asked=$(answer_prompt 0xff0d)
check "a denial at GNOME's prompt is an error ($asked)" yes "$(grep -q 'portal response 2' <<<"$asked" && echo yes || echo no)"
check "and GNOME keeps it" "permission refused" "$(./gnome_desktop_probe permission)"
# The administrator's reset that docs/desktops.md gives.
gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.DeletePermission \
    screenshot screenshot "" >/dev/null
check "the reset forgets the answer" "permission not_asked" "$(./gnome_desktop_probe permission)"
check "allowing it at GNOME's prompt" "asked" "$(answer_prompt 0xff09 0xff0d)"
check "and GNOME keeps it" "permission granted" "$(./gnome_desktop_probe permission)"
# The portal's answer goes to the caller alone: a bus monitor sees it.
dbus-monitor --session "type='signal',interface='org.freedesktop.portal.Request'" >portal.log 2>&1 &
monitor=$!
gnome_wait_until 20 grep -q NameAcquired portal.log  # it listens
shot=$(./gnome_desktop_probe screenshot)
gnome_wait_until 20 grep -q 'string "file://' portal.log
kill $monitor
check "a screenshot through the portal" "screenshot 1920x1080" "$shot"
# The file the portal named in its answer.
file=$(grep -o 'string "file://[^"]*"' portal.log | tail -1 | sed 's|.*file://||; s|"$||; s|%20| |g')
check "the portal wrote a file ($file), which is gone" yes \
    "$([ -n "$file" ] && [ ! -e "$file" ] && echo yes || echo no)"
set_permission no
check "a refusal set in the store is read" "permission refused" "$(./gnome_desktop_probe permission)"
shot=$(./gnome_desktop_probe screenshot)
check "a refused screenshot is an error" "yes" "$(grep -q 'portal response 2' <<<"$shot" && echo yes || echo "no: $shot")"

exit $((failures > 0))
SESSION
chmod 755 "$work/session.sh"
"$scripts/gnome_session.sh" "$work" env UUID="$uuid" "$work/session.sh"
code=$?
[ $code -eq 1 ] && tail -20 "$work/shell.log"
if [ $code -eq 0 ] || [ $code -eq 77 ]; then rm -rf "$work"; else echo "kept for a look: $work" >&2; fi
exit $code
