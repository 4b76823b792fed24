#!/bin/sh
# Times /checklog and /descript on generated Wget logs beside grep over the
# same log. Not a test: it prints figures.
#
#   bench/checklog/run.sh [build-dir] [files] [alternating-files]
#
# Defaults: build, 100000 files (1,000,000 log lines, a list of 100,000
# URLs, 100 directories), 10000 files for the log that alternates between
# the directories at every file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
files=${2:-100000}
alt_files=${3:-10000}
norvex="$build/src/driver/norvex"
work=$(mktemp -d /tmp/norvex-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# wall seconds and peak KB of a command, from /usr/bin/time when present.
measure() {
  label=$1; shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    read -r wall peak <"$work/time"
    printf '%-34s %8s s %9s KB peak\n' "$label" "$wall" "$peak"
  else
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>/dev/null || true
    end=$(date +%s.%N)
    printf '%-34s %8.3f s\n' "$label" "$(echo "$end - $start" | bc)"
  fi
}

echo "generating $files files ($((files * 10)) log lines)..."
python3 "$here/gen.py" "$work/g" "$files" 100 grouped --touch
python3 "$here/gen.py" "$work/a" "$alt_files" 100 alternating --touch
echo "log: $(wc -l <"$work/g/log") lines, $(wc -c <"$work/g/log") bytes; list: $(wc -l <"$work/g/list") lines"

cd "$work/g"
cat log list >/dev/null  # warm the cache
measure "grep -c ' saved \\['" grep -c ' saved \[' log
echo "    (grep counted $(cat "$work/out"))"
measure "/checklog log list" "$norvex" /checklog log list
tail -n 2 "$work/out" | head -n 1
echo "    rest file: $(wc -l <list.rest) lines"
measure "/descript, grouped by directory" "$norvex" /descript log
echo "    descriptions: $(cat files/*/pub/*/descript.ion | wc -l) lines"

cd "$work/a"
measure "grep -c, alternating ($alt_files files)" grep -c ' saved \[' log
measure "/descript, alternating" "$norvex" /descript log
echo "    descriptions: $(cat files/*/pub/*/descript.ion | wc -l) lines"
