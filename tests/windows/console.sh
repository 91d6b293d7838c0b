#!/usr/bin/env bash
# kestovan.exe on a real console under Wine: a pseudo-terminal made here
# (by script, its input a pipe kept open) gives Wine a console, and the
# probe reads the console screen buffer back after the run: the cells and
# their attributes, a key typed ahead stopping the walk, Ctrl+C stopping it
# in order.
#   console.sh KESTOVAN.EXE CONSOLE_PROBE.EXE
set -euo pipefail
program="$(realpath "$1")"
probe="$(realpath "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
windows_program="Z:${program//\//\\}"

# Runs the probe in a terminal of 80 x 25 in the directory given. The
# terminal's input is a pipe that stays open while the probe runs (script
# ends its session at the input's end); its writer is ended afterwards.
on_console() {
  local directory="$1"
  shift
  local command="stty cols 80 rows 25; cd '$directory' && wine '$probe' '$windows_program' . log.txt $*"
  local status=0
  exec 3< <(sleep 120)
  local writer=$!
  timeout 120 script -qec "$command" /dev/null <&3 >/dev/null 2>&1 || status=$?
  exec 3<&-
  kill "$writer" 2>/dev/null || true
  return $status
}

for case in screen key; do
  python3 "$here/end_to_end_tree.py" make "$work/$case"
  printf 'Stamped under Wine\r\n' >"$work/$case/bbs.cmt"
done
python3 "$here/console_check.py" make-many "$work/ctrl-c"

on_console "$work/screen" none zips bbs.cmt /V
on_console "$work/key" key zips bbs.cmt /V
on_console "$work/ctrl-c" ctrl-c zips bbs.cmt /V
python3 "$here/console_check.py" check "$work"
echo "console: passed"
