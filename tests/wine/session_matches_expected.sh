#!/bin/sh
# A recorded session (tests/sessions) played on the DLL under Wine gives its
# expected transcript: every step line as recorded, and the end's moved
# points and last drawing, numbers written with the digits that read back as
# the same doubles, so that equal text is equal bits. The Windows program
# plays on the built-in sample mesh, so only sessions recorded on it
# (sample.obj) run here. The start line names the run's own files, and the
# end line the files it wrote: neither is compared.
#   session_matches_expected.sh WINE_SH SIMHOST_WIN DLL SESSION EXPECTED
set -eu
wine_sh="$1"
simhost_win="$2"
dll="$3"
session="$4"
expected="$5"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-wine-session.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
"$wine_sh" "$simhost_win" --json "$dll" "$session" >"$work/wine.jsonl" 2>"$work/wine.err" || status=$?
if [ "$status" -eq 77 ]; then cat "$work/wine.err" >&2; exit 77; fi
if [ "$status" -ne 0 ]; then
  echo "the session under Wine failed (exit $status):" >&2
  cat "$work/wine.err" "$work/wine.jsonl" >&2
  exit 1
fi
normalise() {
  grep -v '"type":"start"' "$1" | sed -e 's/,"written":{[^}]*}//'
}
normalise "$work/wine.jsonl" >"$work/wine.cmp"
normalise "$expected" >"$work/expected.cmp"
if ! diff -u "$work/expected.cmp" "$work/wine.cmp"; then
  echo "the session under Wine differs from its expected transcript (- expected, + Wine)" >&2
  exit 1
fi
echo "the session under Wine matches $expected: $(wc -l <"$work/wine.cmp") lines"
