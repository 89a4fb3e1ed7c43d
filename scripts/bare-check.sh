#!/bin/sh
# Runs the demo on a bare Debian system, as a user would on a fresh machine:
# makes a minimal root of this machine's Debian suite with debootstrap
# (variant minbase, from the archive that this machine's apt sources name),
# copies a clean export of the committed tree into it (git archive), runs
# scripts/demo.sh there as root under chroot, and checks the demo's files.
# Prints how long each part took: debootstrap, the demo's install, its build,
# the demo itself.
#
#   scripts/bare-check.sh [--ref REV] [--keep]
#
# --ref REV   exports that commit instead of HEAD (uncommitted changes are
#             never part of the check)
# --keep      keeps the root in build/bare/root for a look afterwards
#
# As root. It works in build/bare/ alone: /proc and /dev are mounted into the
# root for the run and unmounted, whatever happens, before the folder is
# removed; processes left running in the root are ended by their id.
# TAVRO_SKIP_SETUP=1 skips installing debootstrap.
set -eu
cd "$(dirname "$0")/.."
tree="$(pwd)"
ref=HEAD
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) [ $# -ge 2 ] || { echo "bare-check: --ref needs a commit" >&2; exit 2; }; ref="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: scripts/bare-check.sh [--ref REV] [--keep]" >&2; exit 2 ;;
  esac
done
say() { echo "bare-check: $*"; }
fail() { echo "bare-check: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, mount and chroot need it)"
commit="$(git rev-parse --verify --quiet "$ref^{commit}")" || fail "no commit '$ref' in $tree"
work="$tree/build/bare"
root="$work/root"
case "$root" in *[[:space:]]*) fail "the tree's path must hold no blank: $tree" ;; esac

# Undoes a root: ends the processes running in it, unmounts whatever is
# mounted below it (the innermost first), and removes the folder unless asked
# to keep it; never while a mount is left.
mounts_below() { awk -v r="$root/" 'index($5, r) == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
undo_root() {
  [ -d "$root" ] || return 0
  for signal in TERM KILL; do
    found=0
    for dir in /proc/[0-9]*; do
      if [ "$(readlink "$dir/root" 2>/dev/null)" = "$root" ]; then
        kill -s "$signal" "${dir#/proc/}" 2>/dev/null && found=1
      fi
    done
    [ "$found" -eq 1 ] || break
    sleep 2
  done
  for mount in $(mounts_below); do
    umount "$mount" 2>/dev/null || umount --lazy "$mount" || true
  done
  if [ -n "$(mounts_below)" ]; then
    echo "bare-check: still mounted, so $work is left as it is: $(mounts_below | tr "\n" " ")" >&2
    return 1
  fi
  if [ "$1" = remove ]; then rm -rf --one-file-system "$work"; fi
}
finish() {
  status=$?
  trap - EXIT INT TERM HUP
  if [ "$keep" -eq 1 ]; then undo_root keep || status=1; else undo_root remove || status=1; fi
  exit "$status"
}

if [ "${TAVRO_SKIP_SETUP:-0}" != "1" ]; then scripts/setup.sh bare; fi
# One check at a time in a tree: a second would undo the first's root.
mkdir -p "$tree/build"
exec 9>"$tree/build/bare.lock"
flock -n 9 || fail "another bare check is running in $tree"
undo_root remove
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work"

# The suite this machine runs, and the archive its apt sources take that
# suite from (one-line .list entries or deb822 .sources stanzas).
# shellcheck disable=SC1091 # the running system's own file
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$suite" ] || fail "/etc/os-release names no suite (VERSION_CODENAME)"
set -- /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
archive="$(for file in "$@"; do [ -f "$file" ] && cat "$file" && echo; done | awk -v suite="$suite" '
  function has(list, word,   n, i, w) { n = split(list, w, /[ \t]+/); for (i = 1; i <= n; i++) if (w[i] == word) return 1; return 0 }
  function stanza() {
    if (has(types, "deb") && has(suites, suite) && enabled != "no" && uris != "" && !done) {
      split(uris, u, /[ \t]+/); print u[1], (keyring ~ /^\//) ? keyring : ""; done = 1
    }
    types = uris = suites = keyring = enabled = ""
  }
  /^[ \t]*#/ { next }
  /^[ \t]*$/ { stanza(); next }
  $1 == "deb" {
    i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
    if ($(i + 1) == suite && !done) { print $i, ""; done = 1 }
    next
  }
  tolower($1) == "types:" { types = substr($0, index($0, ":") + 1) }
  tolower($1) == "uris:" { uris = substr($0, index($0, ":") + 1); sub(/^[ \t]+/, "", uris) }
  tolower($1) == "suites:" { suites = substr($0, index($0, ":") + 1) }
  tolower($1) == "enabled:" { enabled = tolower($2) }
  tolower($1) == "signed-by:" { keyring = $2 }
  END { stanza() }')"
[ -n "$archive" ] || fail "no apt source of this machine names the suite $suite"
mirror="${archive%% *}"
keyring="${archive#* }"

started=$(date +%s)
say "debootstrap --variant=minbase $suite from $mirror into $root"
debootstrap --variant=minbase ${keyring:+--keyring="$keyring"} "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed (its log: $work/debootstrap.log)"; }
bootstrapped=$(date +%s)

# dpkg in the root need not sync every file it writes, as in Debian's
# container images: the root is thrown away after the run.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/bare-check-unsafe-io"

# The committed tree, as a fresh clone would give it.
mkdir -p "$root/root/KR_Tavro_Mek"
git archive --format=tar "$commit" | tar -x -C "$root/root/KR_Tavro_Mek"
# What the demo needs of the running system: processes, devices (with the
# terminals, where apt keeps its log), and this machine's way to the package
# registries: its name server, its proxy settings if any, and, where its
# network has a certificate authority of its own (one that inspects TLS), the
# certificates that NODE_EXTRA_CA_CERTS names for Node.js, so that npm trusts
# the registry as it does here.
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
set -- PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  value="$(printenv "$name" || true)"
  if [ -n "$value" ]; then set -- "$@" "$name=$value"; fi
done
if [ -f "${NODE_EXTRA_CA_CERTS:-}" ]; then
  mkdir -p "$root/etc/ssl"
  cp -L "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/machine-ca.pem"
  set -- "$@" NODE_EXTRA_CA_CERTS=/etc/ssl/machine-ca.pem
fi

say "scripts/demo.sh in the root, on commit $(git rev-parse --short "$commit")"
: >"$work/phases"
{
  demo=0
  env -i "$@" chroot "$root" /bin/sh -c 'cd /root/KR_Tavro_Mek && scripts/demo.sh' </dev/null 2>&1 || demo=$?
  echo "$demo" >"$work/status"
} | while IFS= read -r line; do
  case "$line" in "=== "*) echo "$(date +%s) $line" >>"$work/phases" ;; esac
  printf '%s\n' "$line"
done
ended=$(date +%s)

# Seconds from each heading the demo printed to the next, and to the end.
# The demo prints "=== installing ...", "=== building ..." and "=== running ...".
phase() { awk -v word="$1" -v end="$ended" '
  $3 == word { t = $1; next } t != "" && u == "" { u = $1 }
  END { if (t == "") print "?"; else print (u != "" ? u : end) - t }' "$work/phases"; }
say "took $((bootstrapped - started)) s for debootstrap, $(phase installing) s to install," \
    "$(phase building) s to build, $(phase running) s for the demo: $((ended - started)) s in all"

status="$(cat "$work/status")"
[ "$status" -eq 0 ] || fail "scripts/demo.sh failed (exit $status) on a bare $suite system"
out="$root/root/KR_Tavro_Mek/demo-out"
missing=""
for file in demo.png demo.html demo.obj sample.obj demo-session.txt; do
  [ -s "$out/$file" ] || missing="$missing $file"
done
[ -z "$missing" ] || fail "the demo wrote no$missing in demo-out/"
[ "$(head -c 8 "$out/demo.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "demo.png is no PNG"
grep -q '<html' "$out/demo.html" || fail "demo.html is no HTML page"
! cmp -s "$out/demo.obj" "$out/sample.obj" || fail "demo.obj is the sample mesh unedited"
say "ok: scripts/demo.sh installs what it needs on a bare $suite system and writes" \
    "demo.png, demo.html, demo.obj, sample.obj and demo-session.txt"
