#!/bin/sh
# Installs, on Debian, the packages of the named sets (all of them when none
# is named):
#   demo    the native build of the module and the command line, as
#           scripts/demo.sh builds it (without the tests and benchmarks)
#   dll     besides the demo's, the cross compilers and qemu that
#           scripts/demo.sh --serve-dll builds and runs the DLL with
#   tests   besides the demo's, what the tests, the benchmarks, the 32-bit and
#           Windows builds and the release package need; then builds the
#           Wine the DLL's tests run under (scripts/build-wine.sh; cached)
#   bare    what scripts/bare-check.sh needs to make a bare Debian system
set -eu

# The native compilers and the command line's libraries (Dragonbox for the
# shortest digits of the coordinates it writes, xxHash for the sums that tell
# whether a mesh file changed under a run, cpp-httplib for simhost serve).
# Node.js and npm bundle the replay page that is compiled into simhost;
# Debian's Node.js finds the registry's certificate through ca-certificates,
# which it only recommends.
demo="build-essential cmake pkg-config libcairo2-dev libglib2.0-dev libcli11-dev
  nlohmann-json3-dev libdragonbox-dev libxxhash-dev libcpp-httplib-dev nodejs ca-certificates"
# The cross compilers and qemu for the Windows and 32-bit builds.
dll="g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 qemu-user"
# GoogleTest and Google Benchmark; tinyobjloader, a peer the scan benchmark
# measures our OBJ reader against; libxml2 reads the command line's SVGs back;
# unzip for the package check; Chromium for the replay's browser test;
# glmark2-data for a real scanned mesh (its bunny) that the page tests open.
tests="$dll
  googletest libgtest-dev libgmock-dev libbenchmark-dev libtinyobjloader-dev libxml2-dev unzip chromium
  glmark2-data"
bare="debootstrap"

sets="${*:-demo tests bare}"
packages=""
wine=0
for set in $sets; do
  case "$set" in
    demo) packages="$packages $demo" ;;
    dll) packages="$packages $demo $dll" ;;
    tests) packages="$packages $demo $tests"; wine=1 ;;
    bare) packages="$packages $bare" ;;
    *) echo "setup.sh: no package set '$set' (demo, dll, tests, bare)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086 # the list is split into package names
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $packages >/dev/null
# Some Node.js packages carry npm, Debian's does not.
for package in $packages; do
  if [ "$package" = nodejs ] && ! command -v npm >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
    break
  fi
done
if [ "$wine" = 1 ]; then
  "$(dirname "$0")/build-wine.sh"
fi
