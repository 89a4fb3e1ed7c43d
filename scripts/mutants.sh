#!/usr/bin/env bash
# The mutation check: applies each small deliberate fault listed in
# scripts/mutants.txt, one at a time, to a scratch copy of the tree; builds it
# natively in the copy's own build directory; runs the unit tests and a
# bounded validator pass; and prints which of the two caught the fault (for
# the validator, the ids of the rules that failed).
#
#   scripts/mutants.sh [--list FILE] [--only N,M,...] [--sessions N] [--scratch DIR] [--check]
#
# --check only checks that every entry's text occurs exactly once in its file.
# The run stops at once when an entry's text is not found. It exits 1 when a
# fault survives that has no note explaining why it cannot change behaviour.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
list="$root/scripts/mutants.txt"
only=""
sessions=800
scratch=""
check_only=0

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
    case "$1" in
        --list) list=$(realpath "$2"); shift 2 ;;
        --only) only="$2"; shift 2 ;;
        --sessions) sessions="$2"; shift 2 ;;
        --scratch) scratch="$2"; shift 2 ;;
        --check) check_only=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

# The entries: blank-line separated records of "file:", "from:", "to:" and an
# optional "note:"; "\n" in a text stands for a line break, "#" starts a
# comment line.
mutant() {
    python3 - "$@" <<'PY'
import sys

def entries(path):
    records, current = [], {}
    for raw in open(path, encoding="utf-8").read().split("\n"):
        line = raw.rstrip("\n")
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                records.append(current)
                current = {}
            continue
        key, sep, value = line.partition(":")
        if not sep or key not in ("file", "from", "to", "note"):
            sys.exit(f"mutants: malformed line in {path}: {line!r}")
        value = value[1:] if value.startswith(" ") else value
        current[key] = value.replace("\\n", "\n") if key in ("from", "to") else value
    if current:
        records.append(current)
    for i, r in enumerate(records, 1):
        if "file" not in r or "from" not in r or "to" not in r:
            sys.exit(f"mutants: entry {i} needs file, from and to")
    return records

def occurrences(root, r):
    return open(f"{root}/{r['file']}", encoding="utf-8").read().count(r["from"])

command, path = sys.argv[1], sys.argv[2]
records = entries(path)
if command == "count":
    print(len(records))
elif command == "check":
    root, bad = sys.argv[3], 0
    for i, r in enumerate(records, 1):
        n = occurrences(root, r)
        if n != 1:
            print(f"entry {i}: {r['file']}: the text {r['from']!r} occurs {n} times, not once", file=sys.stderr)
            bad += 1
    sys.exit(1 if bad else 0)
elif command == "apply":
    root, r = sys.argv[3], records[int(sys.argv[4]) - 1]
    if occurrences(root, r) != 1:
        sys.exit(f"mutants: {r['file']}: {r['from']!r} is not there exactly once")
    name = f"{root}/{r['file']}"
    text = open(name, encoding="utf-8").read()
    open(name, "w", encoding="utf-8").write(text.replace(r["from"], r["to"], 1))
elif command == "field":
    value = records[int(sys.argv[3]) - 1].get(sys.argv[4], "")
    print(" ".join(value.split()))
PY
}

count=$(mutant count "$list")
if ! mutant check "$list" "$root"; then
    echo "mutants: the list no longer matches the code; fix the entries above" >&2
    exit 1
fi
echo "$count mutants in ${list#$root/}, every text found once"
[ "$check_only" = 1 ] && exit 0

if [ -z "$scratch" ]; then
    scratch=$(mktemp -d /tmp/tavro-mutants.XXXXXX)
fi
mkdir -p "$scratch"
echo "scratch copy: $scratch"
git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -C "$scratch" -xf -
build="$scratch/build/native"
logs="$scratch/logs"
mkdir -p "$logs"

build_tree() { (cd "$scratch" && cmake --build "$build" -j2) >"$1" 2>&1; }
# The unit tests: every test program, without the validator's own session runs.
unit_tests() { GTEST_FILTER='-Validator*' ctest --test-dir "$build" -E '^validate_bounded$' -j2 --timeout 300 >"$1" 2>&1; }
validator() {
    "$build/simhost/validate/simhost_validate_runner" "$build/KR_Tavro_Mek_probe.so" \
        --sessions "$sessions" --jobs 2 >"$1" 2>&1
}
failed_sessions() { tail -1 "$1" | sed -n 's/.* \([0-9]*\) failed$/\1/p'; }
# The ids of the rules that failed, from the summary's "failed checks by rule:" list.
failed_rules() { sed -n '/^failed checks by rule:/,/^[^ ]/s/^  \([^:]*\):.*/\1/p' "$1" | paste -sd, -; }

(cd "$scratch" && cmake --preset native) >"$logs/configure.log" 2>&1
build_tree "$logs/baseline-build.log" || { echo "the unchanged tree does not build: $logs/baseline-build.log"; exit 1; }
unit_tests "$logs/baseline-unit.log" || { echo "the unchanged tree fails its tests: $logs/baseline-unit.log"; exit 1; }
validator "$logs/baseline-validator.log" || { echo "the unchanged tree fails the validator"; exit 1; }
echo "baseline: builds, unit tests and $sessions validator sessions pass"
echo
printf '| %-3s | %-30s | %-60s | %-12s | %-20s |\n' "#" "file" "fault" "unit tests" "validator"
printf '|-----|--------------------------------|--------------------------------------------------------------|--------------|----------------------|\n'

by_unit=0; by_validator=0; by_both=0; explained=0; survived=0; unbuilt=0
for n in $(seq 1 "$count"); do
    if [ -n "$only" ] && ! [[ ",$only," == *",$n,"* ]]; then
        continue
    fi
    file=$(mutant field "$list" "$n" file)
    fault="$(mutant field "$list" "$n" from) -> $(mutant field "$list" "$n" to)"
    note=$(mutant field "$list" "$n" note)
    cp "$scratch/$file" "$scratch/$file.orig"
    mutant apply "$list" "$scratch" "$n"
    unit="-"; valid="-"
    if ! build_tree "$logs/$n-build.log"; then
        unit="no build"; valid="no build"; unbuilt=$((unbuilt + 1))
    else
        if unit_tests "$logs/$n-unit.log"; then unit="missed"; else unit="CAUGHT"; fi
        if validator "$logs/$n-validator.log"; then
            valid="missed"
        else
            log="$logs/$n-validator.log"
            valid="CAUGHT ($(failed_sessions "$log") of $sessions: $(failed_rules "$log"))"
        fi
    fi
    mv "$scratch/$file.orig" "$scratch/$file"
    touch "$scratch/$file"  # older than the mutant's objects otherwise
    printf '| %-3s | %-30s | %-60s | %-12s | %-20s |\n' "$n" "$file" "${fault:0:60}" "$unit" "$valid"
    case "$unit/$valid" in
        CAUGHT/CAUGHT*) by_both=$((by_both + 1)) ;;
        CAUGHT/*) by_unit=$((by_unit + 1)) ;;
        */CAUGHT*) by_validator=$((by_validator + 1)) ;;
        missed/missed)
            if [ -n "$note" ]; then
                explained=$((explained + 1)); echo "|     | note: $note"
            else
                survived=$((survived + 1))
            fi ;;
    esac
done
build_tree "$logs/final-build.log" || true

echo
echo "caught by both: $by_both, by the unit tests only: $by_unit, by the validator only: $by_validator"
echo "caught by neither, explained: $explained; unexplained: $survived; did not build: $unbuilt"
echo "logs: $logs"
[ "$survived" = 0 ] && [ "$unbuilt" = 0 ]
