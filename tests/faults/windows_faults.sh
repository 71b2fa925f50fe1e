#!/usr/bin/env bash
# Builds what the Windows fault driver needs and runs it under Wine: the
# driver (a Linux program), vork.exe as shipped, the hook and the launcher
# that loads it, in a Wine prefix of the build's own. Needs MinGW-w64 and
# Wine (Debian: g++-mingw-w64-x86-64-posix wine wine64). Arguments go to
# the driver ("extract" or "build" runs one operation).
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found: apt-get install g++-mingw-w64-x86-64-posix wine wine64" >&2
    exit 2
  fi
done

cmake -S . -B build >/dev/null
cmake --build build -j2 --target vork_windows_fault_driver
# Quiet where build-windows exists already and keeps its toolchain.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake --no-warn-unused-cli \
  >/dev/null
cmake --build build-windows -j2 --target vork vork_fault_hook vork_launch_hooked

# Wine's server kept running between the many short runs; started here
# only where none runs for this prefix yet (then stopped at the end).
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix} WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
started_server=false
if wineserver -p </dev/null >/dev/null 2>&1; then started_server=true; fi
trap 'if $started_server; then wineserver -k || true; fi' EXIT
# The first program of a prefix leaves Wine's device processes holding its
# output: that one writes to /dev/null.
cmake/wine-run.sh build-windows/vork.exe >/dev/null

VORK_TEST_EXE=$PWD/build-windows/vork.exe VORK_TEST_RUNNER=$PWD/cmake/wine-run.sh \
  build/vork_windows_fault_driver "$@"
