#!/usr/bin/env bash
# wine_run.sh PROGRAM [ARGS...]: runs a Windows test program under wine with its output in a file,
# then prints that file and exits with the program's status. The first wine program in a prefix
# may start wine's own services (services.exe, winedevice.exe, ...) again, and they inherit its
# standard handles: handed CTest's pipes, they would keep CTest waiting after the test ended.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
exit "$status"
