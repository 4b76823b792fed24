#!/usr/bin/env bash
# cpack -G DEB makes a package of section net that depends on wget and holds
# the installed files; dpkg -i puts it into this machine, norvex runs from
# PATH, dpkg -r takes it out again. Whatever happens, the machine is left
# without the package: the removal runs on every exit, and a run that was
# killed outright is cleaned up by the next one. One run at a time per machine.
# Arguments: cpack, the build directory, the source directory, the version,
# the bug address of the build.
set -uo pipefail
cpack=$1 build=$2 source=$3 version=$4 bugs=$5
. "$(dirname "$0")/lib.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "installing a package into the machine needs root"
for tool in dpkg dpkg-deb dpkg-query flock; do
  command -v "$tool" >/dev/null || skip "$tool is missing: not a Debian system"
done

# Held until this script ends: a second run waits here.
lock=/var/lock/norvex-package-test.lock
exec 9>"$lock" || skip "cannot create $lock"
flock -w 900 9 || { fail "another package test held $lock for 15 minutes"; finish; }
# Left only while this test has the package installed.
marker=/var/tmp/norvex-package-test.installed

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' norvex 2>/dev/null)" != "" ] &&
    [ "$(dpkg-query -W -f='${db:Status-Status}' norvex 2>/dev/null)" != not-installed ]
}

# dpkg with a few tries while another dpkg (an apt run of someone else) holds
# its own lock.
dpkg_retry() {
  local try
  for try in $(seq 1 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log" >&2
  return 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-package.XXXXXX")
cleanup() {
  if [ -e "$marker" ]; then
    installed && dpkg_retry -r norvex
    installed || rm -f "$marker"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# A run that was killed with the package in: take it out first.
if [ -e "$marker" ]; then
  echo "removing the package left by an interrupted run"
  installed && { dpkg_retry -r norvex || { fail "cannot remove the package left behind"; finish; }; }
  rm -f "$marker"
fi
installed && skip "a norvex package is installed on this machine; the test does not replace it"
for path in /usr/bin/norvex /usr/share/man/man1/norvex.1.gz /usr/share/doc/norvex; do
  [ -e "$path" ] && skip "$path exists on this machine; the test does not overwrite it"
done

# The package.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
  finish
fi
debs=("$work"/out/*.deb)
check_eq "one .deb made" 1 "${#debs[@]}"
deb=${debs[0]}
[ -f "$deb" ] || { fail "no .deb in $work/out"; finish; }

check_eq "Package" norvex "$(dpkg-deb -f "$deb" Package)"
check_eq "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
check_eq "Section" net "$(dpkg-deb -f "$deb" Section)"
check_eq "Architecture" "$(dpkg --print-architecture)" "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -qE '^wget( |$)' ||
  fail "Depends [$depends] does not name wget"
check_eq "files in the package" \
  $'./usr/bin/norvex\n./usr/share/doc/norvex/README.md\n./usr/share/doc/norvex/changelog.gz\n./usr/share/doc/norvex/copyright\n./usr/share/doc/norvex/norvex.ctl\n./usr/share/man/man1/norvex.1.gz' \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in *"<$bugs>"*) ;; *) fail "Maintainer [$maintainer] does not give the build's address $bugs" ;; esac
# Whatever the package holds that was not here before goes again with it.
new_paths=()
while IFS= read -r path; do
  path=${path#.}
  path=${path%/}
  [ -n "$path" ] && [ ! -e "$path" ] && new_paths+=("$path")
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)

# Into the machine.
touch "$marker"
dpkg_retry -i "$deb" || { fail "dpkg -i failed"; finish; }
check_eq "status after dpkg -i" installed "$(dpkg-query -W -f='${db:Status-Status}' norvex)"

mkdir -p "$work/run" "$work/home"
cd "$work/run"
printf 'a b\n' >list
check_eq "norvex on PATH" /usr/bin/norvex "$(clean_env "$work/home" sh -c 'command -v norvex')"
capture out clean_env "$work/home" norvex
check_eq "norvex from PATH: banner and usage" "$banner$usage" "$out"
check_eq "norvex from PATH: exit status" 0 "$out_status"
capture out clean_env "$work/home" norvex --version
check_eq "norvex from PATH: --version" "$version_text" "$out"
capture out clean_env "$work/home" norvex --help
help /usr/bin "$work/home" "$bugs"
check_eq "norvex from PATH: --help" "$help_text" "$out"
capture out clean_env "$work/home" norvex /validate list
not_found /usr/bin "$work/home"
check_eq "norvex from PATH: /validate" "$banner$not_found_text"$'\r\nvalidating [list] -> [list.valid]... done!\r\n' "$out"
capture copy cat list.valid
check_eq "norvex from PATH: the validated copy" "a%20b"$'\n' "$copy"
check_eq "man finds the page" /usr/share/man/man1/norvex.1.gz "$(clean_env "$work/home" man -w norvex 2>&1)"
clean_env "$work/home" man norvex 2>/dev/null | grep -q /usr/share/doc/norvex/norvex.ctl ||
  fail "the installed manual page does not name /usr/share/doc/norvex/norvex.ctl"
cd /

# And out again.
dpkg_retry -r norvex || { fail "dpkg -r failed"; finish; }
installed && fail "the package is still installed after dpkg -r"
rm -f "$marker"
[ ${#new_paths[@]} -ge 6 ] || fail "too few new paths found in the package: ${new_paths[*]}"
for path in "${new_paths[@]}"; do
  [ -e "$path" ] && fail "$path is left after dpkg -r"
done

finish
