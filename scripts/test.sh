#!/usr/bin/env bash
# Builds norvex and runs every test. With --sanitize the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer and any report fails the run.
# With --win32 it cross-builds the Win32 console program and its tests into
# build-win32/ and runs the tests through Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--win32" ]; then
  exec scripts/test-win32.sh
fi
scripts/install-deps.sh
build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DNORVEX_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
