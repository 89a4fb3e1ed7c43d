#!/bin/sh
# Installs what the demo needs (the native build's compilers and libraries,
# no cross compilers), builds the simulated host's command line, and runs its
# demo: the tool on the built-in sample mesh. TAVRO_SKIP_SETUP=1 skips the
# installation. With --serve (and simhost serve's options after it), it
# serves the tool in a browser instead: see "Trying the tool by hand".
set -eu
cd "$(dirname "$0")/.."
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  # The native configuration also finds the test and benchmark libraries.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake g++ pkg-config libcairo2-dev libcli11-dev nlohmann-json3-dev libxml2-dev \
    googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev >/dev/null
fi
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target simhost_cli
if [ "${1:-}" = "--serve" ]; then
  shift
  exec build/native/simhost/cli/simhost serve "$@"
fi
build/native/simhost/cli/simhost demo "$@"
