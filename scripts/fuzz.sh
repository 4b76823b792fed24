#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (seconds, default 60) over its seed corpus. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --all
seconds=${1:-60}
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_FUZZ=ON -DNORVEX_TESTS=OFF >/dev/null
ninja -C build-fuzz
status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  bin=$(find build-fuzz -type f -name "fuzz_$name" -perm -u+x | head -n 1)
  [ -n "$bin" ] || continue
  work=$(mktemp -d)
  cp -r "$dir/corpus/." "$work/" 2>/dev/null || true
  dict=()
  [ -f "$dir/$name.dict" ] && dict=(-dict="$dir/$name.dict")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$bin" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" 2>"build-fuzz/$name.log"; then
    tail -n 40 "build-fuzz/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "build-fuzz/$name.log" | tail -n 2
  fi
  rm -rf "$work"
done
exit $status
