#!/bin/sh
# Installs what is needed, then builds and tests every target: native,
# native under the sanitizers, 32-bit Linux through qemu, and the Windows DLL.
set -eu
cd "$(dirname "$0")/.."
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then scripts/setup.sh; fi
JOBS="${JOBS:-$(nproc)}"
for preset in native native-asan linux-x86 windows-x86; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  ctest --preset "$preset" -j "$JOBS"
done

# The Windows DLL is reproducible: two builds in different folders give the
# same bytes.
echo "=== reproducible DLL ==="
JOBS="$JOBS" scripts/reproducible.sh
