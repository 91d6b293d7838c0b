#!/usr/bin/env bash
# Makes the Wine prefix of the Windows tests and starts its persistent
# server (start), or stops that server (stop). WINEPREFIX names the prefix.
# Wine's processes outlive this script: none of them keeps its output open,
# or the test runner would wait for them.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
export WINEDEBUG=-all
case "${1:-}" in
  start)
    # A persistent server left by an earlier run would never end for the
    # wait below.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    # The prefix first, then the server: a server started before the
    # prefix exists makes every later start pay for it again.
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i </dev/null >/dev/null 2>&1
    fi
    wineserver -w
    wineserver -p </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
