#!/bin/sh
# Builds a minimal 32-bit Wine, the second Windows loader the DLL's tests run
# under (see "The DLL under Wine" in docs/testing-the-dll.md), once, into a cache folder
# outside the source tree:
#   ${TAVRO_WINE_CACHE:-$HOME/.cache/tavro-wine}/VERSION
# where VERSION is the version of this Debian release's wine source package.
# A cache that holds a finished build of that version is used as it is.
#
# Only what running a console program needs is built: the loader and its
# preloader, the server, the national language files, and ntdll, kernelbase,
# kernel32, msvcrt and the API set schema; no X, no optional library. The
# build tools come from a first, 64-bit configure of the same source.
# Installs its own build dependencies with apt-get (and enables the source
# entries of the machine's own package sources to fetch the source package).
# Prints the Wine folder last; the tests run the one the cache's "current"
# link names.
set -eu

cache_root="${TAVRO_WINE_CACHE:-$HOME/.cache/tavro-wine}"
JOBS="${JOBS:-$(nproc)}"
started=$(date +%s)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
# logged LOG COMMAND...: runs the command with its output added to LOG, and
# shows the end of LOG if it fails.
logged() {
  log="$1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "build-wine.sh: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# Source entries: in the deb822 files, "Types: deb" gains deb-src; in the
# one-line lists, each "deb" line gets its "deb-src" twin. Only when no source
# entry exists yet, and only the machine's own package sources.
enable_sources() {
  if apt-cache showsrc wine 2>/dev/null | grep -q '^Version:'; then return 0; fi
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    if ! grep -q '^deb-src ' "$file"; then
      $SUDO sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' "$file"
    fi
  done
  $SUDO apt-get update -qq
}

enable_sources
version=$(apt-cache showsrc wine | sed -n 's/^Version: //p' | sort -V | tail -n 1)
if [ -z "$version" ]; then
  echo "build-wine.sh: no wine source package in the package sources" >&2
  exit 1
fi
dir="$cache_root/$version"
# The tests run the Wine that "current" names.
if [ -f "$dir/done" ]; then
  ln -sfn "$version" "$cache_root/current"
  echo "Wine $version: already built in $dir"
  echo "$dir"
  exit 0
fi

echo "=== Wine $version: installing its build dependencies ==="
# The 64-bit and 32-bit C compilers, the generators' tools (flex, bison,
# perl with XML::LibXML, the Unicode data, unzip for the code page tables),
# the OpenGL and Vulkan registries some generated headers come from, autoconf
# for the configure script the source package leaves out, and dpkg-dev to
# unpack the package.
apt_install gcc gcc-multilib make flex bison perl libxml-libxml-perl unicode-data unzip \
  khronos-api libvulkan-dev autoconf dpkg-dev

src="$dir/src"
tree="$src/wine"
if [ ! -f "$src/prepared" ]; then
  echo "=== Wine $version: fetching and preparing the source ==="
  rm -rf "$src"
  mkdir -p "$src"
  log="$src/prepare.log"
  (cd "$src" && logged "$log" apt-get source --download-only wine)
  (cd "$src" && logged "$log" dpkg-source -x ./*.dsc wine)
  # The files Debian's repack removes, generated as its debian/rules does
  # (the Unicode tables from the data the package carries), and the icons it
  # links in place.
  (cd "$tree" &&
    logged "$log" ./debian/scripts/generate server/trace.generated make_requests &&
    logged "$log" ./debian/scripts/generate server/request.generated make_requests &&
    logged "$log" ./tools/make_unicode &&
    logged "$log" ./tools/make_requests &&
    (cd dlls/dsound && logged "$log" ./make_fir) &&
    (cd dlls/opengl32 && logged "$log" ./make_opengl) &&
    (cd dlls/winevulkan && logged "$log" ./make_vulkan -x /usr/share/vulkan/registry/vk.xml) &&
    grep -E '^\s+ln -sf \.\./\S+\.svg \S+$' debian/rules | logged "$log" sh &&
    logged "$log" autoreconf -f -i)
  touch "$src/prepared"
fi

# Every optional library off (the options are read from this configure), and
# X; threads are not optional.
without="--without-x $("$tree/configure" --help | sed -n 's/^ *\(--without-[a-z0-9][a-z0-9-]*\).*/\1/p' |
  grep -v -e '^--without-pthread$' | tr '\n' ' ')"

tools="$dir/tools"
if [ ! -f "$tools/built" ]; then
  echo "=== Wine $version: the build tools (64-bit) ==="
  rm -rf "$tools"
  mkdir -p "$tools"
  # shellcheck disable=SC2086 # the options are split into words
  (cd "$tools" && logged configure.log "$tree/configure" --enable-win64 --disable-tests $without)
  logged "$tools/make.log" nice make -C "$tools" -j "$JOBS" __tooldeps__
  touch "$tools/built"
fi

build="$dir/build32"
if [ ! -f "$build/built" ]; then
  echo "=== Wine $version: the 32-bit loader, server and DLLs ==="
  rm -rf "$build"
  mkdir -p "$build"
  # On x86-64 configure builds for i386 (gcc -m32) when win64 is not asked for.
  # shellcheck disable=SC2086
  (cd "$build" && logged configure.log "$tree/configure" --with-wine-tools="$tools" --disable-tests $without)
  # Debian's version string goes in a header generated in the build folder,
  # which ntdll's Unix side looks for beside its sources or in the build
  # folder of ntdll: a link there finds it outside the source tree.
  ln -s unix/version.h "$build/dlls/ntdll/version.h"
  logged "$build/make.log" nice make -C "$build" -j "$JOBS" \
    nls/all loader/all server/all dlls/ntdll/all dlls/kernelbase/all dlls/kernel32/all dlls/msvcrt/all \
    dlls/apisetschema/all
  touch "$build/built"
fi

echo "$version" >"$dir/done"
ln -sfn "$version" "$cache_root/current"
echo "Wine $version built in $(($(date +%s) - started)) s"
echo "$dir"
