#!/bin/sh
# Builds norvex and runs a real /launch: GNU Wget fetches the bundled list
# from a local HTTP server on 127.0.0.1, norvex checks the log and writes the
# description files. Installs cmake, ninja-build, g++, wget and python3 with
# apt-get when one is missing (scripts/install-deps.sh --demo). The server is
# stopped however the script ends.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-demo"

# What is missing is installed first (root or sudo is needed for that; the
# script says so and stops when it has neither).
"$root/scripts/install-deps.sh" --demo

echo "== building norvex (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_TESTS=OFF >/dev/null
ninja -C "$build" norvex
norvex="$build/src/driver/norvex"

work=$(mktemp -d "${TMPDIR:-/tmp}/norvex-demo.XXXXXX")
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'stop_server; exit 130' INT
trap 'stop_server; exit 143' TERM HUP

# A file server on a port the system picks; the port is its first line.
python3 -u -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1])
server.serve_forever()
' "$here/files" >"$work/server.port" 2>"$work/server.log" &
server_pid=$!
tries=0
while [ ! -s "$work/server.port" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the demo server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(head -n 1 "$work/server.port")
echo "== serving $here/files on http://127.0.0.1:$port/"

sed "s/@PORT@/$port/g" "$here/list.txt" >"$work/list.txt"
cat >"$work/norvex.ctl" <<'EOF'
; the demo's settings: a short pause, and Wget kept fast and local
LaunchDelay 1000
LaunchCommand wget --no-config --no-proxy --force-directories --input-file=@InFile --tries=3 --directory-prefix=files --continue --wait=0 --append-output=@LogFile
EOF

echo "== norvex /launch list.txt (in $work)"
(cd "$work" && "$norvex" /launch list.txt) | tr -d '\r'

echo "== description files written"
find "$work/files" -name descript.ion | sort | while read -r d; do
  echo "-- ${d#"$work"/}"
  tr -d '\r' <"$d"
done
echo "== files fetched"
(cd "$work" && find files -type f ! -name descript.ion | sort)
echo "== Wget's log of all passes: $work/list.txt.log"
stop_server
