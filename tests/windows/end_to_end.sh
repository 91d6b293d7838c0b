#!/usr/bin/env bash
# kestovan.exe under Wine on a tree built here with Python's zipfile: every
# result with its exact log line, the archives checked with unzip -t and
# zipfile and byte by byte, and a second run that passes the marked ones by.
set -euo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export WINEDEBUG=-all

python3 "$here/end_to_end_tree.py" make "$work/tree"
printf 'Stamped under Wine\r\n' >"$work/tree/bbs.cmt"
cp -a "$work/tree" "$work/before"

cd "$work/tree"
: >"$work/first.in"
# Read-only for Windows: Wine shows a file without write permission as
# read-only (the test runs as root, who could write it anyway).
chmod a-w zips/locked.zip
wine "$program" 'zips' bbs.cmt /V <"$work/first.in" >"$work/first.log" 2>"$work/first.err"
chmod u+w zips/locked.zip
wine "$program" 'zips' bbs.cmt /V </dev/null >"$work/second.log" 2>"$work/second.err"

python3 "$here/end_to_end_tree.py" check "$work" || { cat "$work/first.log" "$work/second.log"; exit 1; }
echo "end to end: passed"
