#!/usr/bin/env bash
# The README's two set-up commands, as a user without root or sudo runs them
# with a dependency (cmake) missing: each stops at once with the message that
# says what to do, and builds nothing. And with sudo, DEBIAN_FRONTEND reaches
# apt-get through it. The scripts run as nobody from a copy, with a PATH of
# links to the few programs they need; cmake and sudo are not among them,
# wherever this machine keeps them.
# Arguments: the source directory.
set -uo pipefail
source=$1
. "$(dirname "$0")/lib.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "running the scripts as another user (nobody) needs root"
command -v setpriv >/dev/null || skip "setpriv is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
copy=$work/norvex
mkdir -p "$copy/scripts" "$copy/examples/demo" "$work/bin" "$work/home"
cp "$source"/scripts/install-deps.sh "$source"/scripts/test.sh "$source"/scripts/test-win32.sh "$copy/scripts/"
cp "$source"/examples/demo/run-demo.sh "$copy/examples/demo/"
for tool in bash sh env dirname id ls grep dpkg cat; do
  path=$(command -v "$tool") || skip "$tool is missing"
  ln -s "$path" "$work/bin/$tool"
done
chmod -R a+rX "$work"
chown 65534:65534 "$work/home"

as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$work/bin" HOME="$work/home" LC_ALL=C "$@"
}

message="run as root or install: cmake ninja-build g++ wget wget2 python3 libgtest-dev"
for script in scripts/test.sh examples/demo/run-demo.sh; do
  as_nobody "$copy/$script" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  check_eq "$script: exit status" 1 "$status"
  check_eq "$script: nothing on standard output" "" "$(cat "$work/out")"
  grep -qxF "$message" "$work/err" || { fail "$script: no [$message]"; cat "$work/err" >&2; }
  grep -q 'missing here: cmake' "$work/err" || fail "$script: cmake is not named as missing"
  check_eq "$script: three lines of explanation" 3 "$(wc -l <"$work/err")"
  leftovers=$(cd "$copy" && find . -mindepth 1 -maxdepth 1 ! -name scripts ! -name examples)
  check_eq "$script: nothing built" "" "$leftovers"
done

# With sudo, which drops DEBIAN_FRONTEND: a stand-in that lets everything
# through and writes down what it was asked to run.
cat >"$work/bin/sudo" <<EOF
#!$(command -v bash)
printf '%s\n' "\$*" >>"$work/home/sudo.log"
EOF
chmod 755 "$work/bin/sudo"
as_nobody "$copy/scripts/install-deps.sh" --demo >"$work/out" 2>"$work/err" </dev/null
status=$?
check_eq "with sudo: exit status" 0 "$status"
# None of the demo's tools is on this PATH.
check_eq "with sudo: what it ran" $'-n true\nenv DEBIAN_FRONTEND=noninteractive apt-get update -qq\n'\
$'env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake ninja-build g++ wget python3\n' \
  "$(cat "$work/home/sudo.log")"$'\n'

finish
