#!/usr/bin/env bash
# Builds norvex, runs every test and checks the Debian package with lintian.
# Installs what is missing first (scripts/install-deps.sh), which needs root
# or sudo and says so when it has neither. With --sanitize the build uses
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
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
# The Debian package as a packager checks it: lintian finds no error and no
# warning in it.
if [ "$build" = build ]; then
  rm -rf "$build/package"
  (cd "$build" && cpack -G DEB -B package >package.log 2>&1) || { cat "$build/package.log"; exit 1; }
  echo "== lintian $(echo "$build"/package/*.deb)"
  lintian --fail-on error,warning --info "$build"/package/*.deb || status=1
fi
exit $status
