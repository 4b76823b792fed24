#!/usr/bin/env bash
# Installs what building and testing norvex needs, when it is missing.
# --all adds clang and the fuzzer runtime; --win32 adds
# the mingw-w64 cross compiler, Wine and the GoogleTest sources that the
# Win32 build compiles itself.
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
need=()
win32=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v wget >/dev/null || need+=(wget)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# the manual page's test, and the run-time dependencies of the .deb
command -v groff >/dev/null || need+=(groff-base)
command -v lexgrog >/dev/null || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if [ "${1:-}" = "--all" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
if [ "${1:-}" = "--win32" ]; then
  command -v i686-w64-mingw32-g++-posix >/dev/null || win32+=(g++-mingw-w64-i686)
  [ -f /usr/src/googletest/CMakeLists.txt ] || win32+=(googletest)
  if ! dpkg -s wine32:i386 >/dev/null 2>&1 || ! command -v wine >/dev/null; then
    dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
    win32+=(wine wine32:i386)
  fi
fi
if [ ${#need[@]} -gt 0 ] || [ ${#win32[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# Wine's recommendations (fonts, sound, graphics) are not needed on a console.
if [ ${#win32[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${win32[@]}"
fi
