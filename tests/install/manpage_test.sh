#!/usr/bin/env bash
# The manual page formats without a warning, man-db finds its NAME line, and
# it describes every key of examples/norvex.ctl with the defaults there and
# in the README, the way the program prints its name and version.
# Arguments: the built norvex, the source directory, the version.
set -uo pipefail
norvex=$1 source=$2 version=$3
. "$(dirname "$0")/lib.sh"
page=$source/man/norvex.1
export LC_ALL=C.UTF-8
unset LANGUAGE MANPATH MANOPT GROFF_TMAC_PATH
export MANPAGER=cat PAGER=cat MANWIDTH=80

for tool in groff man lexgrog; do
  command -v "$tool" >/dev/null || { fail "$tool is missing (scripts/install-deps.sh installs it)"; finish; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-manpage.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config

# No warning of any kind, from groff itself and through man.
groff -man -Tutf8 -ww -z "$page" 2>"$work/groff.err"
status=$?
check_eq "groff -ww: exit status" 0 "$status"
check_eq "groff -ww: warnings" "" "$(cat "$work/groff.err")"
man --warnings=w -l "$page" >/dev/null 2>"$work/man.err"
status=$?
check_eq "man -l: exit status" 0 "$status"
check_eq "man -l: warnings" "" "$(cat "$work/man.err")"

# The NAME line is the program's own credit line.
credit=$(env -i LC_ALL=C HOME="$work" "$norvex" | tr -d '\r' | sed -n 3p)
case "$credit" in norvex\ -\ *) ;; *) fail "the banner has no credit line: [$credit]" ;; esac
credit=${credit#norvex - }
check_eq "lexgrog: NAME line" "$page: \"norvex - $credit\"" "$(lexgrog "$page")"

# The title line names the version the build has, which the banner shows.
check_eq "title version" "\"norvex $version\"" "$(sed -n 's/^\.TH NORVEX 1 [^ ]* \("[^"]*"\).*/\1/p' "$page")"
capture out env -i LC_ALL=C HOME="$work" "$norvex"
case "$out" in $'\r\nnorvex v'"$version"$'\r\n'*) ;; *) fail "the banner does not show version $version" ;; esac

# Every key of the example control file has its own entry.
keys=$(sed -e 's/;.*//' -e 's/^[[:blank:]]*//' "$source/examples/norvex.ctl" | awk 'NF { print $1 }')
[ "$(printf '%s\n' "$keys" | wc -l)" -ge 17 ] || fail "examples/norvex.ctl gives too few keys: $keys"
entries=$(awk 'prev == ".TP" && $1 == ".B" && NF == 2 { print $2 } { prev = $0 }' "$page")
for key in $keys; do
  printf '%s\n' "$entries" | grep -qx -- "$key" || fail "key $key of examples/norvex.ctl has no entry in man/norvex.1"
done

# The defaults, as a reader sees them on the formatted page: the values of
# examples/norvex.ctl and the long defaults block of the README.
groff -man -Tutf8 -P-cbou -rLL=400n "$page" 2>/dev/null >"$work/page.txt"
sed -e 's/;.*//' -e 's/^[[:blank:]]*//' "$source/examples/norvex.ctl" |
  sed -n -e 's/[[:blank:]]*$//' -e 's/^[A-Za-z]*[[:blank:]]\{1,\}//p' >"$work/defaults"
awk '/The long defaults:/ { on = 1; next } on && /^    [A-Za-z]/ { sub(/^    [A-Za-z]+ +/, ""); print; seen = 1; next }
     on && seen && !/^ *$/ { exit }' "$source/README.md" >>"$work/defaults"
[ "$(wc -l <"$work/defaults")" -ge 20 ] || fail "too few defaults found: $(cat "$work/defaults")"
while IFS= read -r value; do
  grep -qF -- "$value" "$work/page.txt" || fail "default [$value] is not on the formatted page"
done <"$work/defaults"

finish
