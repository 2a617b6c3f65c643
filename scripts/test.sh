#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (the Windows program and its
# package too, with mingw-w64) and runs the whole test suite through CTest. CTest fixtures start
# Xvfb, openbox, wine and the test servers, and stop what they started. Arguments go to CTest
# (for example -L unit).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TRACKER_BUILD_DIR:-$root/build}
jobs=$(nproc)
# Most tests wait on a program, a service or a display rather than compute, so CTest runs twice
# as many as there are cores; the builds take one job a core.
test_jobs=$((jobs * 2))

# The tests' build is optimised as the shipped one is, without debug information, which would
# make every compile half as slow again.
configure() {
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DTRACKER_API_URL=https://127.0.0.1:8443/api -DTRACKER_PROBE_URL=https://127.0.0.1:8443/ \
        "$@"
}
build_and_test() { # CTest's arguments
    cmake --build "$build" -j"$jobs" && ctest --test-dir "$build" --output-on-failure -j"$test_jobs" "$@"
}

# TRACKER_SKIP_WINDOWS=1 leaves the Windows program, its libraries and its tests out: a quicker
# local run. Without it (as in CI) everything is built and tested.
if [ "${TRACKER_SKIP_WINDOWS:-0}" = 1 ]; then
    bash "$root/scripts/install-deps.sh"
    configure -DTRACKER_WINDOWS_TESTS=OFF
    build_and_test "$@"
    exit
fi

# The Windows libraries are built once per machine from Debian's sources and cached (Qt takes
# most of the 19 minutes that two idle cores need). Once they are there, one build and one
# CTest run cover everything.
bash "$root/scripts/install-deps.sh" --windows-libs
if windows_deps=$(bash "$root/scripts/windows-deps.sh" --built); then
    bash "$root/scripts/install-deps.sh"
    configure -DTRACKER_WINDOWS_TESTS=ON -DTRACKER_WINDOWS_DEPS="$windows_deps"
    build_and_test "$@"
    exit
fi

# The first time, they are built in the background, from as soon as their own tools are there:
# while the other packages install, and below the build and the tests of everything else, which
# mostly wait on programs and leave the cores to the libraries. Then the Windows program is built
# and its tests run. The sources are fetched first, so that no apt runs at once with another.
bash "$root/scripts/windows-deps.sh" --fetch
deps_log=$build/windows-deps.log
mkdir -p "$build"
echo "test.sh: building the Windows libraries in the background (log: $deps_log)"
# A job of its own (set -m), so that an interrupted run stops the whole build with it.
set -m
nice -n 10 bash "$root/scripts/windows-deps.sh" >"$build/windows-deps.prefix" 2>"$deps_log" &
deps_pid=$!
set +m
trap 'kill -- "-$deps_pid" 2>/dev/null || true' EXIT

bash "$root/scripts/install-deps.sh"
status=0
configure -DTRACKER_WINDOWS_TESTS=OFF
build_and_test -LE windows "$@" || status=$?

echo "test.sh: waiting for the Windows libraries"
if ! wait "$deps_pid"; then
    trap - EXIT
    tail -n 40 "$deps_log" >&2
    echo "test.sh: the Windows libraries failed to build; the whole log is $deps_log" >&2
    exit 1
fi
trap - EXIT
configure -DTRACKER_WINDOWS_TESTS=ON -DTRACKER_WINDOWS_DEPS="$(<"$build/windows-deps.prefix")"
build_and_test -L windows "$@" || status=$?
exit "$status"
