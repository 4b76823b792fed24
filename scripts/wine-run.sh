#!/usr/bin/env bash
# Runs a program of the Win32 build under Wine, for ctest and the test
# discovery: wine-run.sh WINE PROGRAM ARGUMENTS...
#
# On a loaded machine Wine itself now and then dies of a segmentation fault
# (seen twice in ten runs of the 255 unit tests under load, in tests as
# different as a settings lookup and a substitution, before the test began;
# and once after a name check had passed). That is Wine's own fault, not
# the program's: a fault in the Windows program is an exception that Wine
# reports with an exit code of its own (5 for a page fault), whereas here
# the Linux process gets SIGSEGV or SIGBUS. Such a run is made once more,
# and says so on standard error; every other result, a second crash
# included, stands. The output of the crashed run is dropped, so that the
# test discovery reads only one run's list.
set -u
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT
# Through a pipe, as ctest gives it.
"$wine" "$@" | cat >"$out"
status=${PIPESTATUS[0]}
# 128 + the signal: SIGSEGV 11, SIGBUS 7.
if [ $status -eq 139 ] || [ $status -eq 135 ]; then
  echo "wine-run.sh: wine died of signal $((status - 128)) running $*; running it once more" >&2
  "$wine" "$@" | cat >"$out"
  status=${PIPESTATUS[0]}
fi
cat "$out"
exit $status
