#!/bin/sh
# WINEPREFIX=PREFIX wine-run.sh PROGRAM.exe [ARGUMENTS...]
# Runs a Windows program under Wine in the prefix PREFIX, made on first use,
# quietly and without waiting for input: no debugger on a crash (which
# could end with status 0), no add-on installers. The prefix comes from the
# environment so that this script is one program, named by its path alone,
# wherever a test harness wants a runner.
set -eu
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to run in}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
# Made once, even by runs started side by side. The registry files appear
# only when the server saves them, so a marker of our own says it is done.
ready=$WINEPREFIX/.vork-prefix-ready
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX.lock" sh -c '[ -f "$1" ] || { wineboot -i >/dev/null 2>&1 && touch "$1"; }' \
    sh "$ready"
fi
exec wine "$@" </dev/null
