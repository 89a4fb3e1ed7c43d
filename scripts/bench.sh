#!/bin/sh
# Builds the module and the benchmarks natively (optimised, with debug
# symbols for profiling) and runs the first-build and drag-build benchmarks,
# printing each build's median ratio to the host's floor, its growth with size
# and the tool's memory per gathered point. Installs nothing.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Drag,
# or --cold_heap to let freed blocks go back to the system between builds).
#
# scripts/bench.sh scan [ARGS...] runs the scan benchmark instead: reading a
# scan-like OBJ of 10^4, 10^5 and 10^6 points (10^7 with SCAN_BENCH_HUGE=1) with
# simhost's reader and with tinyobjloader, and whole `simhost info` and
# `simhost run` commands on it; the meshes are generated into $SCAN_DIR
# (default build/scan-meshes, about 230 MB, 2.4 GB more for 10^7).
#
# scripts/bench.sh serve [ARGS...] runs the server's step benchmark instead: a
# step of `simhost serve` over loopback on a kept connection against a fresh
# connection each step (bench/serve_steps.cpp; --simhost PATH times another
# build's server).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build/bench-native}"
REPETITIONS="${REPETITIONS:-5}"
cmake --preset native -B "$BUILD_DIR" >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load:$(uptime | sed 's/.*load average://')"
if [ "${1:-}" = serve ]; then
  shift
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target serve_steps simhost_cli KR_Tavro_Mek
  exec "$BUILD_DIR/bench/serve_steps" --repetitions "${REPETITIONS}" "$@"
fi
if [ "${1:-}" = scan ]; then
  shift
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target scan_benchmarks KR_Tavro_Mek
  exec "$BUILD_DIR/bench/scan_benchmarks" --repetitions "${REPETITIONS}" --dir "${SCAN_DIR:-build/scan-meshes}" "$@"
fi
cmake --build "$BUILD_DIR" -j "$(nproc)" --target build_benchmarks
"$BUILD_DIR/bench/build_benchmarks" --benchmark_repetitions="$REPETITIONS" \
  --benchmark_report_aggregates_only=true "$@"
