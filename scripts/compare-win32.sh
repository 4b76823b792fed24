#!/usr/bin/env bash
# Runs the Linux build and the Win32 build (through Wine) over the same
# inputs: /checklog, /validate and /descript on the bundled Wget logs and two
# /launch runs with a small stand-in command, and prints every difference in
# their console output and in the files they leave. Needs build/ and
# build-win32/ (scripts/test.sh and scripts/test.sh --win32).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build/src/driver/norvex
win32=$root/build-win32/src/driver/norvex.exe
export WINEPREFIX=$root/build-win32/wine WINEDEBUG=-all LC_ALL=C LANGUAGE=
work=$(mktemp -d)
trap 'if [ -n "${KEEP:-}" ]; then echo "kept in $work"; else rm -rf "$work"; fi' EXIT

saved() { printf "2026-12-22 01:47:30 (677 KB/s) - '%s' saved [1/1]\n" "$1"; }
url() { printf -- "--2026-12-22 01:47:30--  %s\n" "$1"; }

# The same tree for both builds; only the stand-in for Wget differs. Wine
# runs with LC_ALL=C.UTF-8: the program speaks the ANSI code page 1252, and
# a name it makes lies here in the UTF-8 form of those characters.
setup() {
  local d=$1 cyrillic=$'\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip'
  [ "$2" = win32 ] && cyrillic=$(printf '%s' "$cyrillic" | iconv -f CP1252 -t UTF-8)
  mkdir -p "$d/logs" "$d/launch1" "$d/launch2"
  cp tests/data/wget-logs/list.txt tests/data/wget-logs/*.log "$d/logs/"
  local pub="$d/logs/files/127.0.0.1:8080/pub"
  mkdir -p "$pub/sub"
  for f in readme.txt sub/big.bin "my file.txt" "$cyrillic"; do printf x >"$pub/$f"; done
  for l in launch1 launch2; do
    local w="$d/$l"
    mkdir -p "$w/files/host/sub"
    printf 'x' >"$w/files/host/a.txt"; printf 'yy' >"$w/files/host/b.txt"; printf 'z' >"$w/files/host/sub/c.txt"
    printf 'http://host/a.txt\r\nhttp://host/b.txt\nhttp://host/sub/c.txt\n' >"$w/urls"
    { url http://host/a.txt; saved files/host/a.txt; url http://host/b.txt; echo "ERROR 404"; } >"$w/first.log"
    { url http://host/b.txt; saved files/host/b.txt; url http://host/sub/c.txt; saved files/host/sub/c.txt; } \
      >"$w/second.log"
    printf 'LaunchDelay 0\nLaunchCommand fetch @InFile @LogFile\n' >"$w/norvex.ctl"
  done
  printf 'WriteToLog yes\n' >>"$d/launch2/norvex.ctl"
}

mkdir "$work/linux" "$work/win32"
setup "$work/linux" linux
setup "$work/win32" win32
for l in launch1 launch2; do
  printf '#!/bin/sh\nif [ -e once ]; then cat second.log >>"$2"; else cat first.log >>"$2"; : >once; fi\n' \
    >"$work/linux/$l/fetch"
  chmod +x "$work/linux/$l/fetch"
  printf '@if exist once (type second.log >>%%2) else (type first.log >>%%2 & type nul >once)\r\n' \
    >"$work/win32/$l/fetch.cmd"
done

# The console output, then a line with the exit code.
run() {
  local build=$1 dir=$2 out=$3; shift 3
  local code=0
  if [ "$build" = linux ]; then
    (cd "$work/linux/$dir" && "$linux" "$@") >"$work/$out.linux" || code=$?
  else
    (cd "$work/win32/$dir" && LC_ALL=C.UTF-8 wine "$win32" "$@" </dev/null) >"$work/$out.win32" || code=$?
  fi
  echo "exit code $code" >>"$work/$out.$build"
}
for b in linux win32; do
  run $b logs logs /checklog wget-1.21-C.log list.txt /validate list.txt /descript wget-1.21-C.log \
    /checklog wget-1.21-UTF8.log list.txt /descript wget-1.21-UTF8.log
  run $b launch1 launch1 /launch urls
  run $b launch2 launch2 /launch urls
done

status=0
for out in logs launch1 launch2; do
  # The places of the control file differ by build: beside the program, and
  # the user's and the system's own places.
  sed -i -E 's/^(configuration file \[).*(\] not found)/\1...\2/' "$work/$out.linux" "$work/$out.win32"
  if cmp -s "$work/$out.linux" "$work/$out.win32"; then
    echo "console of $out: identical ($(wc -c <"$work/$out.linux") bytes)"
  else
    echo "console of $out: differs"; status=1
    diff <(od -c "$work/$out.linux") <(od -c "$work/$out.win32") || true
  fi
done
files() { (cd "$1" && find . -type f ! -name fetch ! -name fetch.cmd | LC_ALL=C sort); }
# A name the Win32 program made, as it lies here (see setup).
here() { printf '%s' "$1" | iconv -f CP1252 -t UTF-8; }
if diff <(files "$work/linux") <(files "$work/win32" | iconv -f UTF-8 -t CP1252 | LC_ALL=C sort); then
  echo "files: the same $(files "$work/linux" | wc -l) names"
  while IFS= read -r f; do
    cmp -s "$work/linux/$f" "$work/win32/$(here "$f")" || { echo "file $f differs"; status=1; }
  done < <(files "$work/linux")
else
  status=1
fi
[ $status -eq 0 ] && echo "no differences"
exit $status
