#!/usr/bin/env bash
# Runs a Windows program under Wine for the test runner. Its output goes
# through a file: Wine's server may keep a pipe it was given open after
# the program has ended, and the runner would wait on it.
set -uo pipefail
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
wine "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
exit $status
