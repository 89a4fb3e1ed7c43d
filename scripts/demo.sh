#!/bin/sh
# Installs what the demo needs (scripts/setup.sh demo: the native compilers,
# the command line's libraries, Node.js and npm; no cross compilers, no test
# libraries), builds the simulated host's command line in build/native without
# the tests and benchmarks, and runs its demo: the tool on the built-in sample
# mesh. TAVRO_SKIP_SETUP=1 skips the installation; arguments go to
# `simhost demo`. With --serve (and simhost serve's options after it), it
# serves the tool in a browser instead: see docs/live-page.md. With
# --serve-dll it also builds the shipped DLL (windows-x86) and the 32-bit
# simhost that loads it (linux-x86), and serves the DLL; give --loader wine
# after it to run the DLL under Wine (scripts/build-wine.sh builds that).
# On the built-in sample (no --mesh) without --record, either records the
# session where the demo's outputs go, demo-out/sample-session.txt (or -2,
# -3, ... when that exists), never into the repository's root.
set -eu
cd "$(dirname "$0")/.."

# simhost serve with the arguments, recording the sample's session in demo-out/.
serve() {
  own=1
  for arg in "$@"; do
    case "$arg" in
      --mesh|--mesh=*|--record|--record=*) own=0 ;;
    esac
  done
  if [ "$own" = 1 ]; then
    mkdir -p demo-out
    record=demo-out/sample-session.txt
    n=2
    while [ -e "$record" ]; do
      record="demo-out/sample-session-$n.txt"
      n=$((n + 1))
    done
    set -- --record "$record" "$@"
  fi
  exec build/native/simhost/cli/simhost serve "$@"
}
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then
  echo "=== installing the demo's packages ==="
  if [ "${1:-}" = "--serve-dll" ]; then scripts/setup.sh dll; else scripts/setup.sh demo; fi
fi
echo "=== building the command line ==="
# `cmake --preset native` alone (scripts/test-all.sh) turns the tests back on.
cmake --preset native -DTAVRO_TESTS=OFF >/dev/null
cmake --build --preset native -j "$(nproc)" --target simhost_cli
if [ "${1:-}" = "--serve-dll" ]; then
  shift
  echo "=== building the DLL and the 32-bit simhost that loads it ==="
  cmake --preset windows-x86 -DTAVRO_TESTS=OFF >/dev/null
  cmake --build --preset windows-x86 -j "$(nproc)" --target KR_Tavro_Mek simhost_win
  cmake --preset linux-x86 -DTAVRO_TESTS=OFF >/dev/null
  cmake --build --preset linux-x86 -j "$(nproc)" --target simhost_cli
  serve --module build/windows-x86/KR_Tavro_Mek.dll "$@"
fi
if [ "${1:-}" = "--serve" ]; then
  shift
  serve "$@"
fi
echo "=== running the demo ==="
exec build/native/simhost/cli/simhost demo "$@"
