#!/bin/sh
# Builds the Windows DLL twice, from the source tree and from a copy of it in
# another folder, each in a fresh build folder of its own, and compares the two
# byte for byte. A difference fails, naming the first differing offset and
# the part of the DLL that holds it. Builds only the DLL; installs nothing.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
JOBS="${JOBS:-$(nproc)}"
work="$root/build/reproducible"
rm -rf "$work"
mkdir -p "$work/source"
tar --exclude=./build --exclude=./.git --exclude=./dist --exclude=./demo-out -cf - . | tar -xf - -C "$work/source"

cmake --preset windows-x86 -B "$work/first" >/dev/null
cmake --build "$work/first" -j "$JOBS" --target KR_Tavro_Mek >/dev/null
(cd "$work/source" && cmake --preset windows-x86 -B "$work/second" >/dev/null)
cmake --build "$work/second" -j "$JOBS" --target KR_Tavro_Mek >/dev/null
cmake -DFIRST="$work/first/KR_Tavro_Mek.dll" -DSECOND="$work/second/KR_Tavro_Mek.dll" -P cmake/compare_pe.cmake
