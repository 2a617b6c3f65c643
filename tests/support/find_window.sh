# Sourced by the tests' scripts.
# find_window SECONDS SEARCH...: prints the first window that `xdotool search --all --onlyvisible
# SEARCH...` finds within SECONDS, or fails. --all: a window must meet every condition given (a
# --pid and a --name); without it xdotool takes one that meets any of them. It asks again and
# again rather than with --sync: the xdotool of Debian 12 ends a whole search with an X error
# when any window goes away in the middle of it, and programs make and end windows of their own
# while they start.
find_window() {
    local end=$((SECONDS + $1)) found
    while :; do
        found=$(xdotool search --all --onlyvisible "${@:2}" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.2
    done
}
