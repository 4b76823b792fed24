#!/usr/bin/env python3
"""A launch of 10,000 URLs run to its end by itself, with the real Wget.

  bench/launch/run10k.py [--norvex PATH] [--urls N] [--delay MS]

5% of the URLs are dead (404, a refused port, a host that does not
resolve), 2% answer 503 once. Everything runs inside a network namespace of
its own (unshare --net --mount), where the HTTP server and a name server
that knows no name listen on 127.0.0.1; nothing leaves the machine. Prints
norvex's pass lines, its end, the wall time, and checks the files it leaves:
no rest file, a .failed list of exactly the dead URLs with their reasons,
every saved file described once, exit code 2. Needs root (for the
namespace) and wget, python3, unshare and ip.
"""
import argparse
import http.server
import os
import shutil
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def in_namespace():
    """Re-runs this script in a network and mount namespace of its own."""
    if os.environ.get("NORVEX_BENCH_NS") == "1":
        return
    if os.geteuid() != 0:
        sys.exit("run10k.py needs root: it makes a network namespace of its own")
    env = dict(os.environ, NORVEX_BENCH_NS="1")
    os.execvpe("unshare", ["unshare", "--net", "--mount", sys.executable] + sys.argv, env)


def private_network(work):
    subprocess.check_call(["ip", "link", "set", "lo", "up"])
    resolv = os.path.join(work, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
    subprocess.check_call(["mount", "--make-rprivate", "/"])
    subprocess.check_call(["mount", "--bind", resolv, "/etc/resolv.conf"])


def no_such_name_server(stop):
    """Answers every query on 127.0.0.1:53 with "no such name"."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 53))
    s.settimeout(0.2)
    while not stop.is_set():
        try:
            query, peer = s.recvfrom(512)
        except socket.timeout:
            continue
        if len(query) < 12:
            continue
        ident, flags = struct.unpack(">HH", query[:4])
        answer = struct.pack(">HHHHHH", ident, 0x8183 | (flags & 0x0100), 1, 0, 0, 0) + query[12:]
        s.sendto(answer, peer)
    s.close()


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    dead = set()
    busy_once = set()
    lock = threading.Lock()

    def do_GET(self):
        path = self.path
        with Site.lock:
            busy = path in Site.busy_once
            Site.busy_once.discard(path)
        if path in Site.dead or not path.startswith("/f/"):
            return self.plain(404, b"")
        if busy:
            return self.plain(503, b"")
        body = (path.encode() + b"\n") * (1 + len(path) % 40)
        self.plain(200, body)

    def plain(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def make_list(n, port):
    urls, dead = [], {}
    busy = set()
    for i in range(n):
        path = "/f/d%02d/file%05d.bin" % (i % 40, i)
        k = i % 100
        if k < 2:
            dead["http://127.0.0.1:%d%s" % (port, path)] = "404 Not Found"
            Site.dead.add(path)
        elif k < 3 or (k == 3 and i % 200 < 100):
            dead["http://127.0.0.1:1%s" % path] = "connection refused"
            urls.append("http://127.0.0.1:1%s" % path)
            continue
        elif k < 5:
            dead["http://host%05d.invalid%s" % (i, path)] = "host not found"
            urls.append("http://host%05d.invalid%s" % (i, path))
            continue
        elif k < 7:
            busy.add(path)
        urls.append("http://127.0.0.1:%d%s" % (port, path))
    Site.busy_once = busy
    return urls, dead


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--norvex", default=os.path.join(ROOT, "build-bench", "src", "driver", "norvex"))
    ap.add_argument("--urls", type=int, default=10000)
    ap.add_argument("--delay", type=int, default=1000, help="LaunchDelay, ms")
    args = ap.parse_args()
    norvex = os.path.abspath(args.norvex)
    in_namespace()
    work = tempfile.mkdtemp(prefix="norvex-10k.")
    stop = threading.Event()
    try:
        private_network(work)
        threading.Thread(target=no_such_name_server, args=(stop,), daemon=True).start()
        server = Server(("127.0.0.1", 0), Site)
        port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
        urls, dead = make_list(args.urls, port)
        with open(os.path.join(work, "list"), "w") as f:
            f.write("".join(u + "\n" for u in urls))
        wget = shutil.which("wget")
        with open(os.path.join(work, "norvex.ctl"), "w") as f:
            f.write("LaunchDelay %d\n" % args.delay)
            f.write("LaunchCommand %s --no-config --force-directories --input-file=@InFile --tries=2 "
                    "--waitretry=0 --directory-prefix=files --continue --wait=0 --connect-timeout=30 "
                    "--append-output=@LogFile\n" % wget)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "HOME": work}
        start = time.time()
        p = subprocess.run([norvex, "/launch", "list"], cwd=work, env=env, stdout=subprocess.PIPE)
        wall = time.time() - start
        out = p.stdout.decode("utf-8", "replace")
        for line in out.splitlines():
            if line.startswith(("pass ", "force downloading", "delaying")) or "url(s)" in line:
                print(line)
        print("wall time: %.1f s, exit code %d" % (wall, p.returncode))
        problems = check(work, urls, dead, port, p.returncode)
        for problem in problems:
            print("!! " + problem)
        print("checks: %s" % ("all hold" if not problems else "%d failed" % len(problems)))
        server.shutdown()
        return 1 if problems else 0
    finally:
        stop.set()
        shutil.rmtree(work, ignore_errors=True)


def check(work, urls, dead, port, code):
    problems = []
    if code != 2:
        problems.append("exit code %d, not 2" % code)
    if os.path.exists(os.path.join(work, "list.rest")):
        problems.append("list.rest is left")
    failed = {}
    try:
        with open(os.path.join(work, "list.failed")) as f:
            for line in f:
                url, _, reason = line.rstrip("\n").partition("\t")
                failed[url] = reason
    except FileNotFoundError:
        problems.append("no list.failed")
    if failed != dead:
        wrong = [u for u in set(failed) | set(dead) if failed.get(u) != dead.get(u)]
        problems.append("list.failed differs from the dead URLs in %d: %s" % (len(wrong), wrong[:3]))
    described = {}
    files = os.path.join(work, "files", "127.0.0.1:%d" % port, "f")
    for d in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        with open(os.path.join(files, d, "descript.ion"), encoding="latin-1") as f:
            for line in f:
                name, _, text = line.rstrip("\r\n").partition(" ")
                key = d + "/" + name
                if key in described:
                    problems.append("%s described twice" % key)
                described[key] = text
    saved = [u for u in urls if u not in dead]
    if len(described) != len(saved):
        problems.append("%d files described, %d saved" % (len(described), len(saved)))
    for u in saved:
        key = "/".join(u.split("/")[-2:])
        if described.get(key) != u:
            problems.append("%s described as %r" % (key, described.get(key)))
            break
    return problems


if __name__ == "__main__":
    sys.exit(main())
