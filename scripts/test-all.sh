#!/bin/sh
# Installs what is needed, then builds and tests every target: native,
# native under the sanitizers, the Windows DLL, and 32-bit Linux through qemu,
# which also runs the suites on the DLL built just before it.
set -eu
cd "$(dirname "$0")/.."
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then scripts/setup.sh tests; fi
JOBS="${JOBS:-$(nproc)}"
for preset in native native-asan windows-x86 linux-x86; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  ctest --preset "$preset" -j "$JOBS"
done

# The live page on the shipped DLL (in the 32-bit simhost through qemu-i386,
# and under Wine) needs the Windows and 32-bit builds, which come after the
# native one: its browser tests run again now that both are there.
echo "=== the live page on the DLL ==="
ctest --preset native -R '^live_browser_dll_' -j "$JOBS" --no-tests=error

# The Windows DLL is reproducible: two builds in different folders give the
# same bytes.
echo "=== reproducible DLL ==="
JOBS="$JOBS" scripts/reproducible.sh
