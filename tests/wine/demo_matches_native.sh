#!/bin/sh
# The demo's session played on the DLL under Wine gives, bit for bit, the
# transcript the native simulated host gives on the Linux module: every step's
# outcome, messages and panel values, the moved points' positions (JSON
# numbers that read back as the same doubles) and the tool's last drawing.
# Only the module's file name and the files the native demo writes differ.
#   demo_matches_native.sh WINE_SH SIMHOST_WIN DLL NATIVE_SIMHOST
set -eu
wine_sh="$1"
simhost_win="$2"
dll="$3"
native="$4"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-wine-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
"$wine_sh" "$simhost_win" --json "$dll" >"$work/wine.jsonl" 2>"$work/wine.err" || status=$?
if [ "$status" -eq 77 ]; then cat "$work/wine.err" >&2; exit 77; fi
if [ "$status" -ne 0 ]; then
  echo "the demo under Wine failed (exit $status):" >&2
  cat "$work/wine.err" "$work/wine.jsonl" >&2
  exit 1
fi
if [ ! -x "$native" ]; then
  echo "no native simhost at $native: the windows-x86 build's guide target builds it" >&2
  exit 1
fi
"$native" demo --json --out "$work/native-out" >"$work/native.jsonl"

# The module's path in the first line and the written files in the last are
# the two runs' own.
normalise() {
  sed -e 's/"module":"[^"]*",//' -e 's/,"written":{[^}]*}//' "$1"
}
normalise "$work/wine.jsonl" >"$work/wine.cmp"
normalise "$work/native.jsonl" >"$work/native.cmp"
last=$(tail -n 1 "$work/wine.cmp")
if [ "${last#*\"type\":\"end\"}" = "$last" ] || [ "${last#*\"ok\":true}" = "$last" ]; then
  echo "the demo under Wine did not end well:" >&2
  cat "$work/wine.jsonl" >&2
  exit 1
fi
if ! diff -u "$work/native.cmp" "$work/wine.cmp"; then
  echo "the demo under Wine differs from the native run (- native, + Wine)" >&2
  exit 1
fi
moved=$(tail -n 1 "$work/wine.cmp" | grep -o '"point":[0-9]' | wc -l)
echo "the demo under Wine matches the native run: $(wc -l <"$work/wine.cmp") lines, $moved moved points"
