#!/bin/sh
# Makes the release: installs what is needed, builds the Windows DLL in a
# fresh build folder and the modeller's guide (its pictures drawn by the native
# build's simhost, brought up to date in build/native), runs the checks
# (exports and imports, version resource, package contents and checksums), and
# writes dist/KR_Tavro_Mek-<version>-win32.zip with its .sha256 beside it.
set -eu
cd "$(dirname "$0")/.."
if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then scripts/setup.sh tests; fi
JOBS="${JOBS:-$(nproc)}"
BUILD_DIR=build/release
rm -rf "$BUILD_DIR"
cmake --preset windows-x86 -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure
mkdir -p dist
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$(pwd)/dist" >/dev/null
rm -rf dist/_CPack_Packages
for sums in dist/*.zip.sha256; do
  echo "${sums%.sha256}: sha256 $(cut -d' ' -f1 "$sums")"
done
