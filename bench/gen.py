#!/usr/bin/env python3
"""Writes a Wget-like log, its URL list and (optionally) the saved files.

gen.py OUTDIR FILES DIRS ORDER [--touch]
  FILES  saved files in the log (10 log lines each)
  DIRS   directories they lie in
  ORDER  grouped (all files of a directory in a row, as Wget logs a list
         grouped by directory) or alternating (the next directory every file)
The list holds FILES URLs: nine in ten of them name a saved file, the tenth
one a file the log never saved. With --touch the saved files are made
(empty) under OUTDIR/files, and OUTDIR/dirs lists their directories.
"""
import os
import sys


def main():
    out, files, dirs, order = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if order not in ("grouped", "alternating"):
        sys.exit("ORDER is grouped or alternating")
    touch = "--touch" in sys.argv
    os.makedirs(out, exist_ok=True)
    per_dir = (files + dirs - 1) // dirs
    host = "mirror.example.org"
    made = set()
    with open(os.path.join(out, "log"), "w", newline="\n") as log, \
         open(os.path.join(out, "list"), "w", newline="\n") as lst:
        for i in range(files):
            d = i // per_dir if order == "grouped" else i % dirs
            name = "file%07d.zip" % i
            url = "http://%s/pub/d%03d/%s" % (host, d, name)
            path = "files/%s/pub/d%03d/%s" % (host, d, name)
            size = 1000 + (i * 7919) % 5000000
            log.write("--2026-12-22 01:47:30--  %s\n" % url)
            log.write("Reusing existing connection to %s:80.\n" % host)
            log.write("HTTP request sent, awaiting response... 200 OK\n")
            log.write("Length: %d (%dK) [application/zip]\n" % (size, size // 1024))
            log.write("Saving to: '%s'\n\n" % path)
            log.write("     0K .......... .......... .......... .......... .......... 100%  101M=0.001s\n\n")
            log.write("2026-12-22 01:47:30 (150 MB/s) - '%s' saved [%d/%d]\n\n" % (path, size, size))
            if i % 10 == 9:
                lst.write("http://%s/pub/d%03d/never%07d.zip\n" % (host, d, i))
            else:
                lst.write(url + "\n")
            if touch:
                full = os.path.join(out, path)
                parent = os.path.dirname(full)
                if parent not in made:
                    os.makedirs(parent, exist_ok=True)
                    made.add(parent)
                os.close(os.open(full, os.O_CREAT | os.O_WRONLY, 0o644))
    if touch:
        with open(os.path.join(out, "dirs"), "w") as f:
            for parent in sorted(made):
                f.write(parent + "\n")


if __name__ == "__main__":
    main()
