#!/usr/bin/env bash
# Builds and runs every benchmark program of a build tree, and the comparison scripts beside them.
# usage: bench/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target benchmarks
echo "cores: $(nproc)"
for program in "$build"/bench/bench_*; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" --benchmark_counters_tabular=true
done
for script in "$root"/bench/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    echo "== $(basename "$script")"
    bash "$script" "$build"
done
