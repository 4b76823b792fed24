#!/bin/sh
# Instructions per line of each shipped pattern, counted by callgrind over
# the real Wget logs and over a generated log (bench/gen.py). Not
# a test: it prints figures, which are exact and repeatable where wall
# times on a shared machine are not.
#
#   bench/regex/walk.sh [bench_regex_walk] [files]
#
# Defaults: build/bench/regex/bench_regex_walk (configure with
# -DNORVEX_BENCH=ON), 2000 files (20,000 log lines).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
walk=${1:-$here/../../build/bench/regex/bench_regex_walk}
files=${2:-2000}
logs=$here/../../tests/data/wget-logs
work=$(mktemp -d /tmp/norvex-walk.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/../gen.py" "$work/g" "$files" 10 grouped
# A line of each kind that the outcome patterns read, as Wget writes them.
cat >"$work/outcomes" <<'EOF'
--2026-12-22 01:47:30--  (try: 2)  http://mirror.example.org/pub/d000/file0000001.zip
Location: http://mirror.example.org/pub/d001/file0000001.zip [following]
2026-12-22 01:47:30 URL:http://mirror.example.org/pub/d000/file0000002.zip [6/6] -> "files/mirror.example.org/pub/d000/file0000002.zip" [1]
http://mirror.example.org/pub/d000/file0000003.zip:
list: Invalid URL ftp2://mirror.example.org/x: Unsupported scheme 'ftp2'
File 'files/mirror.example.org/pub/d000/file0000004.zip' already there; not retrieving.
2026-12-22 01:47:30 ERROR 404: Not Found.
Connecting to mirror.example.org (mirror.example.org)|192.0.2.1|:80... failed: Connection refused.
Resolving nohost.example.org (nohost.example.org)... failed: Name or service not known.
Connecting to mirror.example.org (mirror.example.org)|192.0.2.1|:80... failed: Connection timed out.
2026-12-22 01:47:30 (1.20 MB/s) - Read error at byte 5000 (Connection timed out).Retrying.
2026-12-22 01:47:30 (1.20 MB/s) - Connection closed at byte 5000. Retrying.
   The file is already fully retrieved; nothing to do.
EOF

# Instructions inside ExecLines for one pattern over the given logs,
# divided by their lines.
per_line() {
  mode=$1; name=$2; shift 2
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='*ExecLines*' \
    --toggle-collect='*ExecShortLines*' "$walk" $mode "$name" "$@" >"$work/said" 2>/dev/null
  lines=$(sed -n 's/^[^:]*: \([0-9]*\) lines.*/\1/p' "$work/said")
  ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/out")
  if [ "${lines:-0}" -gt 0 ]; then echo $((ir / lines)); else echo -; fi
}

# Columns: all lines of the real logs, the lines of the real logs that
# match, the generated log's lines: all, matched and refused, and its
# matched lines as short strings; the sample lines above that match.
printf '%-18s %8s %8s %8s %8s %8s %8s %8s\n' pattern real matched gen matched refused short sample
for name in $("$walk" list); do
  g=$work/g/log
  printf '%-18s %8s %8s %8s %8s %8s %8s %8s\n' "$name" "$(per_line "" "$name" "$logs"/*.log)" \
    "$(per_line --matched "$name" "$logs"/*.log)" "$(per_line "" "$name" "$g")" \
    "$(per_line --matched "$name" "$g")" "$(per_line --refused "$name" "$g")" \
    "$(per_line "--short --matched" "$name" "$g")" "$(per_line --matched "$name" "$work/outcomes")"
done
