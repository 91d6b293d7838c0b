#!/usr/bin/env bash
# kestovan.exe under Wine on a read-only volume: Wine does not report the
# volume's read-only flag, so the dry run must find out as the run's open
# does, and give the run's own lines ("Access denied", the archive left as
# it was). Wine's server opens the files, outside any private mount
# namespace, so the read-only tmpfs is mounted where it sees it: in this
# test's own temp folder, taken down again on every way out. Needs root;
# exits 77 (skipped) where mounting is refused.
#   read_only_volume.sh KESTOVAN.EXE
set -euo pipefail
program="$(realpath "$1")"
work="$(mktemp -d)"
volume="$work/volume"
mounted=0
trap '[ "$mounted" = 0 ] || umount "$volume"; rm -rf "$work"' EXIT
export WINEDEBUG=-all

mkdir "$volume"
if ! mount -t tmpfs -o size=1m tmpfs "$volume" 2>/dev/null; then
  echo "read-only volume: tmpfs cannot be mounted here (needs root)"
  exit 77
fi
mounted=1
python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("a.txt", "alpha")
' "$volume/a.zip"
printf 'Stamped under Wine\r\n' >"$volume/bbs.cmt"
cp "$volume/a.zip" "$work/a.zip"
mount -o remount,ro "$volume"

cd "$volume"
wine "$program" --dry-run bbs.cmt /V </dev/null >"$work/dry.log" 2>/dev/null
wine "$program" bbs.cmt /V </dev/null >"$work/real.log" 2>/dev/null
cd /
status=0
for log in dry real; do
  if ! grep -q $'^Access denied:\ta.zip\r$' "$work/$log.log"; then
    echo "read-only volume: the $log run did not give 'Access denied: a.zip' alone:"
    cat "$work/$log.log"
    status=1
  fi
done
cmp -s "$volume/a.zip" "$work/a.zip" || { echo "read-only volume: a.zip changed"; status=1; }
[ "$status" != 0 ] || echo "read-only volume: passed"
exit $status
