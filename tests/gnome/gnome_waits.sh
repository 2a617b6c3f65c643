# Waits for GNOME Shell's side of the GNOME tests, sourced inside the session's bus.

# gnome_wait_until SECONDS COMMAND...: polls the command until it succeeds or time is up.
gnome_wait_until() {
    local end=$((SECONDS + $1))
    until "${@:2}"; do [ $SECONDS -ge $end ] && return 1; sleep 0.1; done
}

# GNOME's permission prompt is up and holds the keyboard: the Shell exports the dialog's
# portal Request object once the dialog has its modal grab and its key focus, so that keys
# sent from then on answer it.
gnome_prompt_is_up() {
    gdbus introspect --session --dest org.gnome.Shell \
        --object-path /org/freedesktop/portal/desktop/request --recurse 2>/dev/null |
        grep -q 'interface org.freedesktop.impl.portal.Request'
}
