#!/bin/sh
# Builds the module and the benchmarks natively (optimised, with debug
# symbols for profiling) and runs the first-build and drag-build benchmarks,
# printing each build's median ratio to the host's floor beside its target,
# its growth with size and the tool's memory per gathered point. Each build is
# timed for the shipped module and for its x87 variant (the 32-bit DLL's
# arithmetic). Installs nothing. Exits non-zero when a build came out under its
# floor or a benchmark stopped with an error.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=Drag,
# --also_module=before=OLD.so to time another module's builds in the same
# run, or --cold_heap to let freed blocks go back to the system between
# builds). BENCH_CPU=N pins the run to core N.
#
# scripts/bench.sh --markdown [ARGS...] prints, instead of the console output
# (which goes to stderr), the tables of docs/performance.md in Markdown, headed
# by the command, the date, the commit and the machine (cores, CPU model, load
# average before and after the run), so that the page's tables are pasted from
# a run, never typed.
#
# scripts/bench.sh scan [ARGS...] runs the scan benchmark instead: reading a
# scan-like OBJ of 10^4, 10^5 and 10^6 points (10^7 with SCAN_BENCH_HUGE=1) with
# simhost's reader and with tinyobjloader, and whole `simhost info` and
# `simhost run` commands on it beside `cat FILE > /dev/null`, with the ratios
# to their targets (info within 3 x cat's wall time, a run within 2 x the
# read's processor time); the meshes are generated into $SCAN_DIR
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
PIN=""
if [ -n "${BENCH_CPU:-}" ]; then PIN="taskset -c $BENCH_CPU"; fi

cpu_model() { grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

cmake --preset native -B "$BUILD_DIR" >/dev/null
if [ "${1:-}" = serve ]; then
  shift
  echo "machine: $(nproc) cores, $(cpu_model); load: $(load_average)"
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target serve_steps simhost_cli KR_Tavro_Mek
  exec $PIN "$BUILD_DIR/bench/serve_steps" --repetitions "${REPETITIONS}" "$@"
fi
if [ "${1:-}" = scan ]; then
  shift
  echo "machine: $(nproc) cores, $(cpu_model); load: $(load_average)"
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target scan_benchmarks KR_Tavro_Mek
  exec $PIN "$BUILD_DIR/bench/scan_benchmarks" --repetitions "${REPETITIONS}" --dir "${SCAN_DIR:-build/scan-meshes}" "$@"
fi

markdown=0
if [ "${1:-}" = --markdown ]; then
  markdown=1
  shift
fi
command_line="scripts/bench.sh --markdown"
for arg in "$@"; do command_line="$command_line $arg"; done
if [ -n "$PIN" ]; then command_line="BENCH_CPU=$BENCH_CPU $command_line"; fi
if [ "$REPETITIONS" != 5 ]; then command_line="REPETITIONS=$REPETITIONS $command_line"; fi

cmake --build "$BUILD_DIR" -j 4 --target build_benchmarks >&2
if [ "$markdown" = 0 ]; then
  echo "machine: $(nproc) cores, $(cpu_model); load: $(load_average)"
  exec $PIN "$BUILD_DIR/bench/build_benchmarks" --benchmark_repetitions="$REPETITIONS" \
    --benchmark_report_aggregates_only=true "$@"
fi

tables="$(mktemp)"
trap 'rm -f "$tables"' EXIT
load_before="$(load_average)"
status=0
$PIN "$BUILD_DIR/bench/build_benchmarks" --benchmark_repetitions="$REPETITIONS" \
  --benchmark_report_aggregates_only=true --markdown="$tables" "$@" >&2 || status=$?
load_after="$(load_average)"
echo "Measured with \`$command_line\` on $(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- 2>/dev/null || echo ' with changes'):"
echo "$(nproc) cores (\`nproc\`), $(cpu_model), load average $load_before before the run and $load_after after it."
echo "Medians of $REPETITIONS repetitions, each build's thread processor time; build / floor is the build's time over"
echo "the host's floor for it, timed in the same iterations. [x87]: the module with every double in the x87"
echo "registers, as the 32-bit DLL computes."
echo
cat "$tables"
exit "$status"
