#!/bin/sh
# Installs what is needed, builds, and runs the simulated host's demo: the
# tool on the built-in sample mesh.
set -eu
cd "$(dirname "$0")/.."
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then scripts/setup.sh; fi
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
build/native/simhost/cli/simhost demo "$@"
