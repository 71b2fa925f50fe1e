#!/usr/bin/env bash
# Builds vork.exe for release and the plain program it is measured against,
# and runs the Windows benchmark under Wine; arguments go to windows.py.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows-release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-windows-release -j2 --target vork vork_plain_extract >/dev/null
exec python3 bench/windows.py "$@"
