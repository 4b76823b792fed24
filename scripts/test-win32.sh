#!/usr/bin/env bash
# The Win32 console build: mingw-w64 cross-builds norvex.exe, its unit tests
# and the test tools into build-win32/, and ctest runs the unit tests through
# Wine; then the whole-program tests, built for this host in
# build-win32-e2e/, run that norvex.exe under Wine against their own HTTP
# server, with test-wget.exe as its wget. Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-win32
t0=$SECONDS
step() { echo "== $1: $((SECONDS - t0)) s"; t0=$SECONDS; }

scripts/install-deps.sh --win32
step "install"

# Wine keeps its state in a prefix of the build's own, so runs depend on
# nothing in the user's home.
mkdir -p "$build"
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all
# Wine's first start makes the prefix and spawns helper processes that keep
# the standard handles of whoever started them open. They are started here
# once, with nothing attached, under one server that stays for the whole run.
wineserver -k 2>/dev/null || true  # one an interrupted run left behind
wineboot -i </dev/null >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1
step "wine warm-up"

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"
step "build"

# A failed unit test fails the run, but only after the whole-program tests
# have run too.
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
step "unit tests"

e2e=build-win32-e2e
cmake -S . -B "$e2e" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_E2E_WIN32_BUILD="$PWD/$build" >/dev/null
ninja -C "$e2e"
step "e2e build"

ctest --test-dir "$e2e" --output-on-failure -j "$(nproc)" || status=1
step "e2e tests"
[ $status -eq 0 ] || echo "FAILED: see the failed tests above" >&2
exit $status
