#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for writing Wget log excerpts.

Serves fixed files under /pub/ (/pub/slow*.bin in ten pieces with a pause
between them, so that a slow file ends after quicker ones that began
later), answers 404 for anything else, 301 for
/pub/moved.txt (to /pub/c.txt) and 304 to an If-Modified-Since that is not
older than the files' fixed date. It also holds a port that is bound but not
listening, so connections to it are refused, and with --dns answers every
DNS query on 127.0.0.1:53 with "no such name" (only for use inside a network
namespace of its own). Writes "HTTP-PORT REFUSED-PORT" to the file named by
its first argument, then serves until killed.
"""
import email.utils
import http.server
import socket
import sys
import threading
import time

STAMP = 1798761600  # 2027-01-01 00:00:00 UTC, the files' fixed date
FILES = {
    "/pub/a.txt": b"alpha\n",
    "/pub/b.bin": bytes(range(256)) * 8,
    "/pub/c.txt": b"gamma, the target of a redirect\n",
}
for n in range(1, 7):
    FILES["/pub/f%d.bin" % n] = bytes([n]) * (1000 * n)
# slowN.bin: 100 KB, a pause of N * 50 ms before each tenth.
SLOW = {"/pub/slow%d.bin" % n: n for n in range(1, 4)}
for path in SLOW:
    FILES[path] = b"s" * 100000


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body_wanted):
        path = self.path.split("?")[0]
        if path == "/pub/moved.txt":
            self.send_response(301)
            self.send_header("Location", "http://127.0.0.1:%d/pub/c.txt" % self.server.server_address[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = FILES.get(path)
        if body is None:
            text = b"not here\n"
            self.send_response(404, "Not Found")
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            if body_wanted:
                self.wfile.write(text)
            return
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                when = email.utils.parsedate_to_datetime(since).timestamp()
            except (TypeError, ValueError):
                when = 0
            if when >= STAMP:
                self.send_response(304)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        start = 0
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes=") and rng[6:].endswith("-"):
            start = int(rng[6:-1])
            if start >= len(body):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Last-Modified", email.utils.formatdate(STAMP, usegmt=True))
        self.send_header("Content-Length", str(len(body) - start))
        self.end_headers()
        if body_wanted and path in SLOW:
            rest = body[start:]
            piece = (len(rest) + 9) // 10
            for at in range(0, len(rest), piece):
                time.sleep(SLOW[path] * 0.05)
                self.wfile.write(rest[at:at + piece])
                self.wfile.flush()
        elif body_wanted:
            self.wfile.write(body[start:])

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


def serve_dns():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    while True:
        query, peer = sock.recvfrom(512)
        if len(query) < 12:
            continue
        # Same id and question; response, recursion available, NXDOMAIN.
        reply = query[:2] + bytes([0x81 | (query[2] & 0x01), 0x83]) + query[4:6] + b"\0\0\0\0\0\0" + query[12:]
        sock.sendto(reply, peer)


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is no news


def main():
    refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refused.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
    server = Server(("127.0.0.1", 0), Handler)
    if "--dns" in sys.argv[2:]:
        threading.Thread(target=serve_dns, daemon=True).start()
    with open(sys.argv[1], "w") as out:
        out.write("%d %d\n" % (server.server_address[1], refused.getsockname()[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
