#!/usr/bin/env bash
# Installs what building and testing norvex needs, when it is missing, with
# apt-get: as root, or through sudo. A user who is neither root nor allowed
# to use sudo is told so, with the packages to ask for, before anything runs.
#   (none)   building and every test: the compiler and tools, GoogleTest,
#            wget and wget2, lintian and the tools of the manual page's test
#   --demo   only what examples/demo/run-demo.sh needs
#   --all    also clang and the fuzzer runtime
#   --win32  also the mingw-w64 cross compiler, the GoogleTest sources the
#            Win32 build compiles itself, and Wine with its 32-bit part
#            (which adds the i386 architecture; it says so first)
# Asks no question unless the Win32 part is to be installed from a terminal
# outside CI; NORVEX_ASSUME_YES=1 skips that question too.
set -euo pipefail
mode=${1:-}
base_packages="cmake ninja-build g++ wget wget2 python3 libgtest-dev"

need=()
win32=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v wget >/dev/null || need+=(wget)
command -v python3 >/dev/null || need+=(python3)
if [ "$mode" != "--demo" ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  # the launches with Wget2
  command -v wget2 >/dev/null || need+=(wget2)
  # the manual page's test, the run-time dependencies of the .deb and its check
  command -v groff >/dev/null || need+=(groff-base)
  command -v lexgrog >/dev/null || need+=(man-db)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v lintian >/dev/null || need+=(lintian)
fi
if [ "$mode" = "--all" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
add_i386=no
if [ "$mode" = "--win32" ]; then
  command -v i686-w64-mingw32-g++-posix >/dev/null || win32+=(g++-mingw-w64-i686)
  [ -f /usr/src/googletest/CMakeLists.txt ] || win32+=(googletest)
  if ! dpkg -s wine32:i386 >/dev/null 2>&1 || ! command -v wine >/dev/null; then
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || add_i386=yes
    win32+=(wine wine32:i386)
  fi
fi
[ ${#need[@]} -eq 0 ] && [ ${#win32[@]} -eq 0 ] && exit 0

# Root, or sudo: without a password, or with one typed at a terminal.
# DEBIAN_FRONTEND goes through env, since sudo drops it from the environment.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
  else
    echo "install-deps.sh: installing packages needs root or sudo, and this user has neither" >&2
    echo "run as root or install: $base_packages" >&2
    echo "(missing here: ${need[*]} ${win32[*]})" >&2
    exit 1
  fi
fi

if [ ${#win32[@]} -gt 0 ]; then
  echo "== the Win32 build needs: ${win32[*]}"
  if [ "$add_i386" = yes ]; then
    echo "== this adds the i386 architecture to dpkg (dpkg --add-architecture i386) and installs Wine with"
    echo "   its 32-bit part; apt upgrades installed packages whose i386 twins must be of the same version"
  fi
  if [ -t 0 ] && [ -z "${CI:-}" ] && [ -z "${NORVEX_ASSUME_YES:-}" ]; then
    read -r -p "go on? [y/N] " answer
    case "$answer" in [yY]*) ;; *) echo "nothing installed" >&2; exit 1 ;; esac
  fi
  [ "$add_i386" = yes ] && "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing: ${need[*]}"
  "${as_root[@]}" apt-get install -y -qq "${need[@]}"
fi
# Wine's recommendations (fonts, sound, graphics) are not needed on a console.
if [ ${#win32[@]} -gt 0 ]; then
  upgrades=$("${as_root[@]}" apt-get install -s --no-install-recommends "${win32[@]}" | grep -c '^Inst .* \[' || true)
  echo "== installing: ${win32[*]} (and upgrading $upgrades installed packages)"
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${win32[@]}"
fi
