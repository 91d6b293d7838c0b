#!/usr/bin/env bash
# kestovan.exe under Wine on a tree built here with Python's zipfile: every
# result with its exact log line, the archives checked with unzip -t and
# zipfile and byte by byte, and a second run that passes the marked ones by;
# a dry run that writes nothing; a journalled run taken back by its undo;
# a run on several threads that gives the serial run's log and archives;
# --list, a journalled --strip taken back, --reach full and --skip-same;
# --areas, --exclude and --report.
# Then the native program of the same sources, brought up to date in its
# build directory, brands a copy of the tree and every archive must come
# out with the same bytes; without a native build the test fails.
#   end_to_end.sh KESTOVAN.EXE NATIVE-BUILD-DIRECTORY
set -euo pipefail
program="$(realpath "$1")"
native_build="${2:?the native build directory}"
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -e "$native_build/CMakeCache.txt" ]; then
  echo "end to end: no native build in $native_build to compare with;" \
       "make one first (cmake --workflow --preset default)" >&2
  exit 1
fi
cmake --build "$native_build" --target kestovan >/dev/null ||
  { echo "end to end: the native kestovan does not build" >&2; exit 1; }
native="$native_build/kestovan"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export WINEDEBUG=-all

python3 "$here/end_to_end_tree.py" make "$work/tree"
printf 'Stamped under Wine\r\n' >"$work/tree/bbs.cmt"
cp -a "$work/tree" "$work/before"
cp -a "$work/tree" "$work/dry"
cp -a "$work/tree" "$work/journalled"
cp -a "$work/tree" "$work/native"
cp -a "$work/tree" "$work/serial"
python3 "$here/end_to_end_tree.py" add-many "$work/serial"
cp -a "$work/serial" "$work/parallel"

cd "$work/tree"
: >"$work/first.in"
# Read-only for Windows: Wine shows a file without write permission as
# read-only (the test runs as root, who could write it anyway).
chmod a-w zips/locked.zip
wine "$program" 'zips' bbs.cmt /V <"$work/first.in" >"$work/first.log" 2>"$work/first.err"
chmod u+w zips/locked.zip
wine "$program" 'zips' bbs.cmt /V </dev/null >"$work/second.log" 2>"$work/second.err"

python3 "$here/end_to_end_tree.py" check "$work" || { cat "$work/first.log" "$work/second.log"; exit 1; }

# The dry run: every line a run would give, and not one byte or time changed.
cd "$work/dry"
wine "$program" --dry-run 'zips' bbs.cmt /V </dev/null >"$work/dry.log" 2>"$work/dry.err"
# The journalled run and its undo: the archives as they were, times too.
cd "$work/journalled"
wine "$program" --journal 'run.jnl' 'zips' bbs.cmt /V </dev/null >"$work/journal.log" 2>"$work/journal.err"
wine "$program" --undo 'run.jnl' /V </dev/null >"$work/undo.log" 2>"$work/undo.err"
python3 "$here/end_to_end_tree.py" check-dry-and-undo "$work" ||
  { cat "$work/dry.log" "$work/journal.log" "$work/undo.log"; exit 1; }

# Serial and on four threads, the same tree.
cd "$work/serial"
wine "$program" 'zips' bbs.cmt /V </dev/null >"$work/serial.log" 2>"$work/serial.err"
cd "$work/parallel"
wine "$program" --jobs 4 'zips' bbs.cmt /V </dev/null >"$work/parallel.log" 2>"$work/parallel.err"
python3 "$here/end_to_end_tree.py" check-parallel "$work" || exit 1

# --list, a journalled --strip and its undo, --reach full and --skip-same.
cp -a "$work/before" "$work/peers"
python3 "$here/end_to_end_tree.py" add-long "$work/peers"
cp -a "$work/peers" "$work/peers-made"
cd "$work/peers"
wine "$program" --list 'zips' bbs.cmt </dev/null >"$work/list.log" 2>"$work/list.err"
wine "$program" --list --jobs 4 'zips' bbs.cmt </dev/null >"$work/list4.log" 2>"$work/list4.err"
wine "$program" --strip --reach full --journal 'strip.jnl' 'zips' /V </dev/null >"$work/strip.log" 2>"$work/strip.err"
cp -a "$work/peers/zips" "$work/stripped"
wine "$program" --undo 'strip.jnl' </dev/null >"$work/strip-undo.log" 2>"$work/strip-undo.err"
python3 "$here/end_to_end_tree.py" check-list-and-strip "$work" ||
  { cat "$work/list.log" "$work/strip.log" "$work/strip-undo.log"; exit 1; }
wine "$program" --reach full 'zips' bbs.cmt /V </dev/null >"$work/reach.log" 2>"$work/reach.err"
# A copy without its time: the mark is lost, the comment is the same.
cp zips/a.zip zips/copy.zip
cp -a zips/copy.zip "$work/copy-before.zip"
wine "$program" --skip-same 'zips' bbs.cmt /V </dev/null >"$work/skip.log" 2>"$work/skip.err"
python3 "$here/end_to_end_tree.py" check-reach-and-skip "$work" ||
  { cat "$work/reach.log" "$work/skip.log"; exit 1; }

# --areas, --exclude in either case and with either separator, and
# --report, on four threads.
python3 "$here/areas_exclude_report.py" make "$work/areas"
cp "$work/tree/bbs.cmt" "$work/areas/"
cd "$work/areas"
wine "$program" --areas --exclude 'INCOMING' --exclude '**/*.tmp.zip' --exclude 'area\Skip' \
  --report 'report.jsonl' --jobs 4 'zips2' bbs.cmt /V </dev/null >"$work/areas.log" 2>"$work/areas.err"
python3 "$here/areas_exclude_report.py" check "$work/areas" "$work/areas.log" "$work/areas/report.jsonl" ||
  { cat "$work/areas.log"; exit 1; }

cd "$work/native"
chmod a-w zips/locked.zip
"$native" zips bbs.cmt /V </dev/null >"$work/native.log" 2>"$work/native.err"
chmod u+w zips/locked.zip
"$native" zips bbs.cmt /V </dev/null >"$work/native-second.log" 2>"$work/native.err"
python3 "$here/end_to_end_tree.py" check-native "$work" || { cat "$work/native.log"; exit 1; }
echo "end to end: passed"
