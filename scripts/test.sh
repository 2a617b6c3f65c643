#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (the Windows program and its
# package too, with mingw-w64) and runs the whole test suite through CTest. CTest fixtures start
# Xvfb, openbox, wine and the test servers, and stop what they started.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TRACKER_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
# TRACKER_SKIP_WINDOWS=1 leaves the Windows program, its libraries and its tests out: a quicker
# local run. Without it (as in CI) everything is built and tested.
if [ "${TRACKER_SKIP_WINDOWS:-0}" = 1 ]; then
    windows=(-DTRACKER_WINDOWS_TESTS=OFF)
else
    # The Windows libraries, built once per machine from Debian's sources (Qt most of the 20 to
    # 25 minutes on two cores) and cached; the Windows build of the program and its package use them.
    windows_deps=$(bash "$root/scripts/windows-deps.sh")
    windows=(-DTRACKER_WINDOWS_TESTS=ON -DTRACKER_WINDOWS_DEPS="$windows_deps")
fi

# Tests and their builds only ever talk to this machine.
cmake -S "$root" -B "$build" -G Ninja \
    -DTRACKER_API_URL=https://127.0.0.1:8443/api \
    -DTRACKER_PROBE_URL=https://127.0.0.1:8443/ \
    "${windows[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
