#!/bin/sh
# Runs a 32-bit Windows program under the Wine that scripts/build-wine.sh
# built, through qemu-i386: wine-run.sh PROGRAM [ARGUMENTS...]. Its exit
# status is the program's; 77 (a skipped test) when no Wine has been built.
# The Wine tests (tests/wine) run their programs with it, and simhost serve
# --loader wine its Windows module host; standard input and output go to the
# program.
#
# Wine cannot start a 32-bit program itself on this kind of machine, so the
# server is started here, under qemu, and the loader is told not to re-exec
# (WINELOADERNOEXEC); the built-in DLLs come from the build tree, without a
# prepared prefix (WINEBOOTSTRAPMODE). Each run gets a prefix of its own,
# removed afterwards with its server.
set -eu
cache="${TAVRO_WINE_CACHE:-$HOME/.cache/tavro-wine}"
if [ ! -f "$cache/current/done" ]; then
  echo "wine-run.sh: no Wine built in $cache (scripts/build-wine.sh builds it)" >&2
  exit 77
fi
build="$cache/current/build32"
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi

# The run's own folder: the prefix, and the temporary folder the server puts
# its socket in (unless the system gives the user a runtime folder).
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-wine.XXXXXX")
prefix="$work/prefix"
mkdir -m 700 "$prefix" "$work/tmp"
server=""
# shellcheck disable=SC2317 # called by the traps
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export WINEPREFIX="$prefix" TMPDIR="$work/tmp" WINELOADERNOEXEC=1 WINEBOOTSTRAPMODE=1 WINEDEBUG="${WINEDEBUG:--all}"
qemu-i386 "$build/server/wineserver" --foreground --persistent &
server=$!
# The server listens in server-DEVICE-INODE (the prefix's), in the user's
# runtime folder or in a folder it makes in TMPDIR and names in the prefix.
name="server-$(printf '%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")"
socket() {
  if [ -d "/run/user/$(id -u)" ]; then
    echo "/run/user/$(id -u)/wine/$name/socket"
  elif [ -f "$prefix/wineserver" ]; then
    echo "$TMPDIR/$(cat "$prefix/wineserver")/$name/socket"
  fi
}
waited=0
until [ -S "$(socket)" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$waited" -ge 600 ]; then
    echo "wine-run.sh: the Wine server did not start" >&2
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done

status=0
qemu-i386 "$build/loader/wine-preloader" "$build/loader/wine" "$@" || status=$?
exit "$status"
