#!/bin/sh
# Builds the module and the benchmarks natively (optimised, with debug
# symbols for profiling) and runs the first-build and drag-build benchmarks,
# printing each build's median ratio to the host's floor, its growth with size
# and the tool's memory per gathered point. Installs nothing.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Drag,
# or --cold_heap to let freed blocks go back to the system between builds).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/bench-native}"
REPETITIONS="${REPETITIONS:-5}"
cmake --preset native -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target build_benchmarks
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load:$(uptime | sed 's/.*load average://')"
"$BUILD_DIR/bench/build_benchmarks" --benchmark_repetitions="$REPETITIONS" \
  --benchmark_report_aggregates_only=true "$@"
