#!/usr/bin/env bash
# Makes only the Windows package: the Windows libraries if they are not cached yet
# (scripts/windows-deps.sh), the cross build of the program, its zip and its installer; then
# prints where the two are. Options go to CMake, e.g. the deployment settings:
#
#   scripts/windows-package.sh -DTRACKER_API_URL=https://tracking.example.com/api \
#       -DTRACKER_PROBE_URL=https://www.example.com/
#
# TRACKER_WINDOWS_BUILD_DIR chooses the build folder (default: build-windows).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TRACKER_WINDOWS_BUILD_DIR:-$root/build-windows}

bash "$root/scripts/install-deps.sh"
windows_deps=$(bash "$root/scripts/windows-deps.sh")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTRACKER_BUILD_TESTS=OFF -DTRACKER_WINDOWS_DEPS="$windows_deps" "$@"
cmake --build "$build" --target windows_package -j"$(nproc)"

echo "Windows package:"
ls -1 "$build"/package/*.zip "$build"/package/*-setup.exe
