#!/usr/bin/env bash
# cmake --install into a fresh prefix puts every file in its place, and the
# installed program runs from there.
# Arguments: cmake, the build directory, the source directory, the version.
set -uo pipefail
cmake=$1 build=$2 source=$3 version=$4
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
  finish
fi

# Exactly these files, each a copy of its source.
check_eq "installed files" $'bin/norvex\nshare/doc/norvex/README.md\nshare/doc/norvex/norvex.ctl\nshare/man/man1/norvex.1\n' \
  "$(cd "$prefix" && find . -type f -printf "%P\n" | LC_ALL=C sort)"$'\n'
[ -x "$prefix/bin/norvex" ] || fail "bin/norvex is not executable"
for pair in "share/doc/norvex/README.md:README.md" "share/doc/norvex/norvex.ctl:examples/norvex.ctl" \
            "share/man/man1/norvex.1:man/norvex.1"; do
  cmp -s "$prefix/${pair%%:*}" "$source/${pair#*:}" || fail "${pair%%:*} differs from ${pair#*:}"
done

# The installed program, run from another directory with nothing around it.
mkdir -p "$work/run" "$work/home"
cd "$work/run"
printf 'a b\n' >list

capture out clean_env "$work/home" "$prefix/bin/norvex"
check_eq "no arguments: banner and usage" "$banner$usage" "$out"
check_eq "no arguments: exit status" 0 "$out_status"

capture out clean_env "$work/home" "$prefix/bin/norvex" --help
check_eq "--help" "$usage" "$out"
capture out clean_env "$work/home" "$prefix/bin/norvex" --version
check_eq "--version: the build's version" "norvex v$version"$'\r\n' "$out"
check_eq "--version: exit status" 0 "$out_status"

capture out clean_env "$work/home" "$prefix/bin/norvex" /validate list
not_found "$prefix/bin" "$work/home"
check_eq "/validate without a control file" "$banner$not_found_text"$'\r\nvalidating [list] -> [list.valid]... done!\r\n' "$out"
capture copy cat list.valid
check_eq "/validate: the copy" "a%20b"$'\n' "$copy"

# The user's control file, where Linux users keep one.
mkdir -p "$work/home/.config/norvex"
printf 'ValidatedExt .mine\n' >"$work/home/.config/norvex/norvex.ctl"
capture out clean_env "$work/home" "$prefix/bin/norvex" /validate list
check_eq "/validate with the user's control file" "$banner""reading configuration file [$work/home/.config/norvex/norvex.ctl]...done!"$'\r\n\r\nvalidating [list] -> [list.mine]... done!\r\n' "$out"

# A control file beside the installed program comes before it.
printf 'ValidatedExt .beside\n' >"$prefix/bin/norvex.ctl"
capture out clean_env "$work/home" "$prefix/bin/norvex" /validate list
check_eq "/validate with the control file beside the program" "$banner"$'reading configuration file...done!\r\n\r\nvalidating [list] -> [list.beside]... done!\r\n' "$out"
capture copy cat list.beside
check_eq "/validate: the copy beside" "a%20b"$'\n' "$copy"

finish
