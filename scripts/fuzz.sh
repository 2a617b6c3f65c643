#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time. Not part of the test command.
# usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]   (default: 120 s, every target)
# A crash leaves its input in build-fuzz/crashes/TARGET/; copy it into fuzz/regressions/TARGET/
# once it is fixed, so that the tests keep feeding it to the harness.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TRACKER_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-120}
shift || true

bash "$root/scripts/install-deps.sh"
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRACKER_FUZZ=ON -DTRACKER_WINDOWS_TESTS=OFF \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(sed -n 's/^tracker_add_fuzzer(\([a-z_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    crashes=$build/crashes/$target
    mkdir -p "$corpus" "$crashes"
    cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
    echo "== $target: $seconds s"
    if ! "$build/fuzz/fuzz_$target" "$corpus" "$root/fuzz/regressions/$target" \
        -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/" -print_final_stats=1 2>"$build/$target.log"; then
        status=1
        echo "$target: found a failing input, see $crashes/ and $build/$target.log"
    fi
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$target.log" || true
done
exit $status
