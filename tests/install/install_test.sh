#!/usr/bin/env bash
# cmake --install into a fresh prefix puts every file in its place, and the
# installed program runs from there.
# Arguments: cmake, the build directory, the source directory, the version,
# the bug address of the build.
set -uo pipefail
cmake=$1 build=$2 source=$3 version=$4 bugs=$5
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
  finish
fi

# Exactly these files.
check_eq "installed files" $'bin/norvex\nshare/doc/norvex/README.md\nshare/doc/norvex/changelog.gz\nshare/doc/norvex/copyright\nshare/doc/norvex/norvex.ctl\nshare/man/man1/norvex.1.gz\n' \
  "$(cd "$prefix" && find . -type f -printf "%P\n" | LC_ALL=C sort)"$'\n'
[ -x "$prefix/bin/norvex" ] || fail "bin/norvex is not executable"
for pair in "share/doc/norvex/README.md:README.md" "share/doc/norvex/norvex.ctl:examples/norvex.ctl"; do
  cmp -s "$prefix/${pair%%:*}" "$source/${pair#*:}" || fail "${pair%%:*} differs from ${pair#*:}"
done
check_eq "changelog.gz" "$(cat "$source/changelog")" "$(gzip -dc "$prefix/share/doc/norvex/changelog.gz")"
# The manual page names the documents where this install put them, and the
# build's bug address.
check_eq "norvex.1.gz" "$(sed -e "s|/usr/share/doc/norvex|$prefix/share/doc/norvex|g" \
                             -e "s|norvex-devel@norvex.example|$bugs|g" "$source/man/norvex.1")" \
  "$(gzip -dc "$prefix/share/man/man1/norvex.1.gz")"
gzip -dc "$prefix/share/man/man1/norvex.1.gz" | grep -q "$prefix/share/doc/norvex/norvex.ctl" ||
  fail "the manual page does not name $prefix/share/doc/norvex/norvex.ctl"
# The licence, as the last paragraph of a machine-readable copyright file.
copyright=$prefix/share/doc/norvex/copyright
check_eq "copyright: format" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -n 1 "$copyright")"
check_eq "copyright: the licence" "$(cat "$source/LICENSE")" \
  "$(tail -n "$(wc -l <"$source/LICENSE")" "$copyright" | sed -e 's/^ //' -e 's/^\.$//')"

# The installed program, run from another directory with nothing around it.
mkdir -p "$work/run" "$work/home"
cd "$work/run"
printf 'a b\n' >list

capture out clean_env "$work/home" "$prefix/bin/norvex"
check_eq "no arguments: banner and usage" "$banner$usage" "$out"
check_eq "no arguments: exit status" 0 "$out_status"

capture out clean_env "$work/home" "$prefix/bin/norvex" --help
help "$prefix/bin" "$work/home" "$bugs"
check_eq "--help" "$help_text" "$out"
capture out clean_env "$work/home" "$prefix/bin/norvex" --version
check_eq "--version: the build's version, copyright and licence" "$version_text" "$out"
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
check_eq "/validate with the control file beside the program" "$banner""reading configuration file [$prefix/bin/norvex.ctl]..."$'done!\r\n\r\nvalidating [list] -> [list.beside]... done!\r\n' "$out"
capture copy cat list.beside
check_eq "/validate: the copy beside" "a%20b"$'\n' "$copy"

finish
