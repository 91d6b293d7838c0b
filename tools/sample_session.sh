#!/usr/bin/env bash
# Prints the sample session of README.md: a real run of kestovan over a
# small demo tree, twice, and the action log they wrote.
#
#   tools/sample_session.sh                  print the session
#   tools/sample_session.sh --update         rewrite README.md's copy
#   tools/sample_session.sh --binary PATH    use this kestovan, do not build
#
# Without --binary (or SAMPLE_BINARY in the environment) it builds the
# program in build/ with the README's build command first.
#
# The figures of the summary line (seconds, files/s, kb/s) and the date of
# the log's start line differ from run to run; the docs test compares the
# README's copy with a fresh run after masking exactly those.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${SAMPLE_BINARY:-}"
update=0
while [ $# -gt 0 ]; do
  case "$1" in
    --update) update=1 ;;
    --binary) shift; binary="${1:?--binary needs a path}" ;;
    *) echo "usage: $0 [--update] [--binary PATH]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$binary" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
  cmake --build "$root/build" --target kestovan >/dev/null
  binary="$root/build/kestovan"
fi
case "$binary" in /*) ;; *) binary="$(pwd)/$binary" ;; esac

demo="$(mktemp -d)"
trap 'rm -rf "$demo"' EXIT
cd "$demo"

# The demo tree: two archives, one file that only looks like one. Each
# directory holds one name, so the order of the run does not depend on the
# order in which the file system lists a directory. The archives get a
# fixed last-write time, so that no archive counts as marked by chance.
cp "$root/examples/KESTOVAN.CMT" KESTOVAN.CMT
python3 - <<'EOF'
import os, time, zipfile
os.makedirs("zips/docs/old")
with zipfile.ZipFile("zips/GAMES.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("GAMES.TXT", "Three games for a rainy night.\r\n" * 40)
    z.comment = b"an old comment that gives way"
with zipfile.ZipFile("zips/docs/MANUAL.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("MANUAL.TXT", "How to read the manual.\r\n" * 80)
with open("zips/docs/old/NOTES.ZIP", "w") as f:
    f.write("Just notes, not an archive.\n")
stamp = time.mktime((2024, 5, 17, 14, 37, 18, 0, 0, -1))
for name in ("zips/GAMES.ZIP", "zips/docs/MANUAL.ZIP", "zips/docs/old/NOTES.ZIP"):
    os.utime(name, (stamp, stamp))
EOF

run() {
  # The environment must not add switches of its own; no terminal, so the
  # console is a plain transcript.
  env -u KESTOVAN -u NO_COLOR TERM=dumb "$binary" "$@" 2>console.txt >>kestovan.log </dev/null
}

session() {
  echo '$ find zips -type f | sort'
  find zips -type f | sort
  echo '$ kestovan zips KESTOVAN.CMT /V 2>console.txt >>kestovan.log'
  run zips KESTOVAN.CMT /V
  echo '$ cat console.txt'
  cat console.txt
  echo '$ for f in zips/GAMES.ZIP zips/docs/MANUAL.ZIP zips/docs/old/NOTES.ZIP; do date -r $f "+%F %T  $f"; done'
  for f in zips/GAMES.ZIP zips/docs/MANUAL.ZIP zips/docs/old/NOTES.ZIP; do date -r $f "+%F %T  $f"; done
  echo '$ kestovan zips KESTOVAN.CMT /V 2>console.txt >>kestovan.log'
  run zips KESTOVAN.CMT /V
  echo '$ cat console.txt'
  cat console.txt
  echo "\$ cat kestovan.log    # shown without its CR bytes, the comment in code page 437"
  python3 -c 'import sys; sys.stdout.write(sys.stdin.buffer.read().replace(b"\r", b"").decode("cp437"))' <kestovan.log
}

if [ "$update" -eq 0 ]; then
  session
  exit 0
fi

session >session.txt
python3 - "$root/README.md" session.txt <<'EOF'
import sys
readme_path, session_path = sys.argv[1], sys.argv[2]
begin, end = "<!-- sample-session:begin -->", "<!-- sample-session:end -->"
readme = open(readme_path, encoding="utf-8").read()
session = open(session_path, encoding="utf-8").read()
head, found_begin, rest = readme.partition(begin)
_, found_end, tail = rest.partition(end)
if not found_begin or not found_end:
    sys.exit("README.md has no sample-session markers")
block = begin + "\n```\n" + session + ("" if session.endswith("\n") else "\n") + "```\n" + end
open(readme_path, "w", encoding="utf-8").write(head + block + tail)
EOF
echo "README.md: sample session updated" >&2
