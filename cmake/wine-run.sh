#!/bin/sh
# wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Runs a Windows program under Wine in the prefix PREFIX, made on first use,
# quietly and without waiting for input: no debugger on a crash (which
# could end with status 0), no add-on installers.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Tests started side by side make the prefix once.
  flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
fi
exec wine "$@" </dev/null
