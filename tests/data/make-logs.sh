#!/bin/sh
# Writes the log excerpts of tests/data/wget2-logs and tests/data/wget-i18n
# again by running the real wget2 and wget against log-server.py.
#
# Needs root: it runs itself in a network namespace of its own (loopback
# only), where a resolver on 127.0.0.1 answers "no such name", so the
# .invalid host fails as it does on a real network and nothing leaves the
# machine. Installs wget2 and the locales it needs when they are missing.
#
#   tests/data/make-logs.sh            # both folders
#   tests/data/make-logs.sh OUTDIR     # write into OUTDIR/wget2-logs, OUTDIR/wget-i18n
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}

if [ "${NORVEX_LOGS_NETNS:-}" != 1 ]; then
  if ! command -v wget2 >/dev/null 2>&1; then
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y wget2
  fi
  if ! command -v locale-gen >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y locales
  fi
  missing=
  for l in de_DE fr_FR ru_RU; do
    locale -a | grep -qi "^$l\.utf-\?8$" || missing="$missing $l"
  done
  if [ -n "$missing" ]; then
    for l in $missing; do
      sed -i "s/^# *\($l\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
      grep -q "^$l\.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" >>/etc/locale.gen
    done
    locale-gen
  fi
  NORVEX_LOGS_NETNS=1 exec unshare --net --mount "$0" "$out"
fi

# Inside the namespace: loopback up, our own resolver.
ip link set lo up
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
: >"$work/rc"  # an empty wgetrc

python3 "$here/log-server.py" "$work/ports" --dns &
server=$!
i=0
while [ ! -s "$work/ports" ]; do
  i=$((i + 1))
  [ $i -le 100 ] || { echo "server did not start" >&2; exit 1; }
  sleep 0.1
done
read -r port refused <"$work/ports"
base=http://127.0.0.1:$port

mkdir -p "$out/wget2-logs" "$out/wget-i18n"

# run LANG_ENV LOG PROGRAM OPTION... : runs in the case's folder with a clean
# environment; LIST must exist there. Messages go to LOG (appended).
run() {
  lc=$1; lang=$2; shift 2
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$dir" WGETRC="$work/rc" SYSTEM_WGETRC="$work/rc" \
    LC_ALL="$lc" ${lang:+LANGUAGE=$lang} timeout 120 "$@" || true)
}

# The default launch options, with no wait between files.
opts="--force-directories --input-file=list.txt --tries=66 --directory-prefix=files --continue --wait=0"

fetch_list() {
  printf '%s\n' "$base/pub/a.txt" "$base/pub/missing.bin" "http://127.0.0.1:$refused/pub/r.bin" \
    "http://nohost.invalid/pub/u.bin" "$base/pub/moved.txt" >"$dir/list.txt"
}
two_list() {
  printf '%s\n' "$base/pub/a.txt" "$base/pub/b.bin" >"$dir/list.txt"
}

# wget NAME LC LANGUAGE: the three logs of one language.
wget_logs() {
  name=$1; lc=$2; lang=$3
  dir=$work/$name-fetch; mkdir -p "$dir"; fetch_list
  run "$lc" "$lang" wget $opts --append-output=log
  cp "$dir/log" "$out/wget-i18n/$name-fetch.log"

  dir=$work/$name-nc; mkdir -p "$dir"; two_list
  run "$lc" "$lang" wget $opts --append-output=log
  run "$lc" "$lang" wget $opts -nc --append-output=log
  cp "$dir/log" "$out/wget-i18n/$name-nc.log"

  dir=$work/$name-N; mkdir -p "$dir"; two_list
  run "$lc" "$lang" wget $opts -N --append-output=log
  run "$lc" "$lang" wget $opts -N --append-output=log
  cp "$dir/log" "$out/wget-i18n/$name-N.log"
}

wget_logs en C.UTF-8 ""
wget_logs de de_DE.UTF-8 de
wget_logs fr fr_FR.UTF-8 fr
wget_logs ru ru_RU.UTF-8 ru

# wget2, in English (Debian's wget2 brings no message catalogs). One thread
# for the logs of one case each, so that their lines stay in order.
lc=C.UTF-8
w2="wget2 $opts --max-threads=1"
dir=$work/w2-fetch; mkdir -p "$dir"
printf '%s\n' "$base/pub/a.txt" "$base/pub/missing.bin" "$base/pub/moved.txt" >"$dir/list.txt"
run $lc "" $w2 --append-output=log
cp "$dir/log" "$out/wget2-logs/fetch.log"

# wget2 retries a refused connection and an unknown host --tries times
# (wget does not), waiting longer each time: two tries here.
dir=$work/w2-failed; mkdir -p "$dir"
printf '%s\n' "http://127.0.0.1:$refused/pub/r.bin" "http://nohost.invalid/pub/u.bin" >"$dir/list.txt"
run $lc "" $w2 --tries=2 --append-output=log
cp "$dir/log" "$out/wget2-logs/failed.log"

dir=$work/w2-nc; mkdir -p "$dir"; two_list
run $lc "" $w2 --append-output=log
run $lc "" $w2 --no-clobber --append-output=log
cp "$dir/log" "$out/wget2-logs/nc.log"

dir=$work/w2-nc-plain; mkdir -p "$dir"; two_list
w2plain="wget2 --force-directories --input-file=list.txt --tries=66 --directory-prefix=files --wait=0 --max-threads=1"
run $lc "" $w2plain --append-output=log
run $lc "" $w2plain --no-clobber --append-output=log
cp "$dir/log" "$out/wget2-logs/nc-plain.log"

dir=$work/w2-N; mkdir -p "$dir"; two_list
run $lc "" $w2 -N --append-output=log
run $lc "" $w2 -N --append-output=log
cp "$dir/log" "$out/wget2-logs/N.log"

dir=$work/w2-threads; mkdir -p "$dir"
for n in 1 2 3 4 5 6; do echo "$base/pub/f$n.bin"; done >"$dir/list.txt"
printf '%s\n' "$base/pub/missing.bin" "$base/pub/moved.txt" >>"$dir/list.txt"
run $lc "" wget2 $opts --max-threads=4 --append-output=log
cp "$dir/log" "$out/wget2-logs/threads.log"

# Slow files beside quick ones and a redirect: the Saving line of a slow file
# comes long before its response line.
dir=$work/w2-slow; mkdir -p "$dir"
printf '%s\n' "$base/pub/slow3.bin" "$base/pub/f1.bin" "$base/pub/slow1.bin" "$base/pub/moved.txt" \
  "$base/pub/f2.bin" "$base/pub/slow2.bin" "$base/pub/missing.bin" "$base/pub/f3.bin" >"$dir/list.txt"
run $lc "" wget2 $opts --max-threads=4 --append-output=log
cp "$dir/log" "$out/wget2-logs/slow.log"

# Refused ports on several threads, one try each: the Failed lines need not
# follow their own Downloading line.
dir=$work/w2-refused; mkdir -p "$dir"
printf '%s\n' "$base/pub/slow1.bin" "http://127.0.0.1:$refused/pub/r1.bin" "$base/pub/f1.bin" \
  "http://127.0.0.1:$refused/pub/r2.bin" "$base/pub/f2.bin" "http://127.0.0.1:$refused/pub/r3.bin" >"$dir/list.txt"
w2one=$(echo "$opts" | sed 's/--tries=66/--tries=1/')
run $lc "" wget2 $w2one --max-threads=4 --append-output=log
cp "$dir/log" "$out/wget2-logs/refused-threads.log"

echo "http port $port, refused port $refused"
