#!/usr/bin/env python3
"""Times /checklog and /descript on generated Wget logs beside grep and cat
over the same log, and the loading and saving of large description files.
Not a test: it prints a table.

  bench/run.py [--build DIR] [--runs N] [--grouped SIZES] [--alternating SIZES]
               [--round-robin SIZES] [--timeout S] [--no-desclist] [--instructions FILES]

Every workload is a log of 10 lines a saved file and a list of as many URLs,
nine in ten of them saved (bench/gen.py), with the saved files made empty on
disk. "grouped" lays the files out in 100 directories, one after another as
Wget logs a list grouped by directory; "alternating" in 10 directories, the
next directory every file. SIZES are saved files, comma-separated; 0 leaves
the kind out.

Each run of a workload is a round of grep -c ' saved \\[' log, cat log,
/checklog log list, /descript log on a tree without description files (first
run) and /descript log again (rerun), so that a busy machine slows all of a
round alike. Every command runs pinned to one processor (taskset -c 0), and
its CPU time (user + system, from the system's account of the child) is what
is compared: a goal met only by more threads is not met. A command's ratio is
the median over the rounds of its CPU time divided by grep's in the same
round; the wall time is shown beside it. Peak memory is the most resident
memory of one more run of it in the first round, under /usr/bin/time (the
timed runs go without it). A command that runs past the timeout is killed
and left out of the rounds after.

"round-robin" lays 100k files (--round-robin SIZES) out in 40 directories,
the next directory every file; its /descript is held against the grouped
workload of the same size.

--instructions FILES counts instructions with callgrind instead (one run
each, a grouped and an alternating workload of FILES): numbers that a busy
machine does not change.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SAVED = " saved \\["


def sizes(text):
    out = []
    for part in text.split(","):
        part = part.strip().lower()
        if not part:
            continue
        scale = 1
        if part.endswith("k"):
            scale, part = 1000, part[:-1]
        elif part.endswith("m"):
            scale, part = 1000000, part[:-1]
        n = int(float(part) * scale)
        if n > 0:
            out.append(n)
    return out


def label(n):
    if n % 1000000 == 0:
        return "%dM" % (n // 1000000)
    if n % 1000 == 0:
        return "%dk" % (n // 1000)
    return str(n)


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DNORVEX_BENCH=ON", "-DNORVEX_TESTS=OFF"], stdout=subprocess.DEVNULL)
    subprocess.check_call(["ninja", "-C", build_dir, "norvex", "bench_desclist"], stdout=subprocess.DEVNULL)


def environment(work):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "HOME": work,
           "XDG_CONFIG_HOME": os.path.join(work, ".config")}
    return env


TIME = "/usr/bin/time"


PIN = ["taskset", "-c", "0"]  # --cpu sets another


def run(cmd, cwd, env, timeout, out=None, peak=False):
    """(CPU seconds, wall seconds) of one run pinned to one processor, and
    with peak its peak resident KiB instead (0 without /usr/bin/time); None
    when it timed out or failed. taskset execs the command, so the CPU time
    the system counts for the child is the command's own. The peak comes
    from /usr/bin/time, whose own small process is the one that starts the
    command (a child forked from this big one would count this one's
    memory)."""
    sink = open(out, "wb") if out else subprocess.DEVNULL
    peak_file = os.path.join(cwd, ".peak")
    wrapped = peak and os.access(TIME, os.X_OK)
    if wrapped:
        cmd = [TIME, "-f", "%M", "-o", peak_file] + cmd
    killed = []
    start = time.perf_counter()
    p = subprocess.Popen(PIN + cmd, cwd=cwd, env=env, stdout=sink, stderr=subprocess.DEVNULL)
    timer = threading.Timer(timeout, lambda: (killed.append(1), p.kill()))
    timer.start()
    try:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    finally:
        timer.cancel()
        if out:
            sink.close()
    wall = time.perf_counter() - start
    if killed or p.returncode not in (0, 1):
        return None
    if not peak:
        return (usage.ru_utime + usage.ru_stime, wall)
    if not wrapped:
        return 0
    with open(peak_file) as f:
        kib = int(f.read().split()[-1])
    os.remove(peak_file)
    return kib


class Workload:
    def __init__(self, base, kind, files):
        self.kind, self.files = kind, files
        self.dir = os.path.join(base, "%s-%d" % (kind, files))
        dirs = {"grouped": 100, "alternating": 10, "round-robin": 40}[kind]
        self.name = "%s %s (%d dirs)" % (kind, label(files), dirs)
        order = "grouped" if kind == "grouped" else "alternating"
        subprocess.check_call([sys.executable, os.path.join(HERE, "gen.py"), self.dir, str(files), str(dirs), order,
                               "--touch"])
        with open(os.path.join(self.dir, "dirs")) as f:
            self.dirs = [line.rstrip("\n") for line in f if line.strip()]
        self.log_bytes = os.path.getsize(os.path.join(self.dir, "log"))
        # The files just made are put on disk now: a sync of norvex's would
        # otherwise write them out too, and count their cost as its own.
        os.sync()

    def clear_descriptions(self):
        for d in self.dirs:
            try:
                os.remove(os.path.join(d, "descript.ion"))
            except FileNotFoundError:
                pass
        os.sync()

    def described(self):
        lines = 0
        for d in self.dirs:
            try:
                with open(os.path.join(d, "descript.ion"), "rb") as f:
                    lines += sum(1 for _ in f)
            except FileNotFoundError:
                pass
        return lines

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


COMMANDS = ["grep -c", "cat", "/checklog", "/descript first", "/descript rerun"]


def bench(w, norvex, runs, timeout, env):
    cmds = {
        "grep -c": ["grep", "-c", SAVED, "log"],
        "cat": ["cat", "log"],
        "/checklog": [norvex, "/checklog", "log", "list"],
        "/descript first": [norvex, "/descript", "log"],
        "/descript rerun": [norvex, "/descript", "log"],
    }
    times = {c: [] for c in COMMANDS}
    walls = {c: [] for c in COMMANDS}
    peaks = {c: 0 for c in COMMANDS}
    ratios = {c: [] for c in COMMANDS}
    dead = set()
    run(["cat", "log", "list"], w.dir, env, timeout)  # into the page cache
    problems = []
    for r in range(runs):
        round_times = {}
        for c in COMMANDS:
            if c in dead or (c == "/descript rerun" and "/descript first" in dead):
                continue
            if c == "/descript first":
                w.clear_descriptions()
            # Not /dev/null: grep would stop at the first match.
            out = os.path.join(w.dir, "out") if c != "cat" else None
            got = run(cmds[c], w.dir, env, timeout, out)
            if got is None:
                dead.add(c)
                continue
            round_times[c] = got[0]
            times[c].append(got[0])
            walls[c].append(got[1])
            if r == 0:
                problems += check(w, c)
                # Once more for the peak, as the same run again: a rerun
                # after a rerun, a first run on a tree cleared again.
                if c == "/descript first":
                    w.clear_descriptions()
                kib = run(cmds[c], w.dir, env, timeout, out, peak=True)
                peaks[c] = kib if kib is not None else 0
        if "grep -c" in round_times:
            for c, t in round_times.items():
                ratios[c].append(t / round_times["grep -c"])
    for p in problems:
        print("    !! %s" % p)
    return times, peaks, ratios, dead, walls


def check(w, command):
    """What is wrong with a command's results (the first round)."""
    with open(os.path.join(w.dir, "out"), "rb") as f:
        out = f.read()
    saved = w.files
    if command == "grep -c" and out.strip() != str(saved).encode():
        return ["grep counted %r, not %d" % (out.strip(), saved)]
    if command == "/checklog":
        with open(os.path.join(w.dir, "list.rest"), "rb") as f:
            rest = sum(1 for _ in f)
        if rest != saved // 10:
            return ["/checklog left %d lines, not %d" % (rest, saved // 10)]
    if command.startswith("/descript"):
        if w.described() != saved:
            return ["%s described %d files, not %d" % (command, w.described(), saved)]
        if b"downloaded file [" in out or b"cannot " in out:
            return ["%s said: %r" % (command, out[:200])]
    return []


def median(v):
    return statistics.median(v) if v else None


def fmt(v, form):
    return form % v if v is not None else "-"


def table(results, timeout):
    print()
    print("%-28s %-16s %9s %9s %9s %8s %9s" % ("workload", "command", "cpu med s", "cpu min s", "wall med",
                                               "x grep", "peak MiB"))
    for w, (times, peaks, ratios, dead, walls) in results:
        first = True
        for c in COMMANDS:
            name = w.name if first else ""
            first = False
            if not times[c]:
                print("%-28s %-16s %9s" % (name, c, ">%ds" % timeout))
                continue
            late = " (then >%ds)" % timeout if c in dead else ""
            print("%-28s %-16s %9.3f %9.3f %9.3f %8s %9.1f%s" % (name, c, median(times[c]), min(times[c]),
                                                                 median(walls[c]), fmt(median(ratios[c]), "%.2f"),
                                                                 peaks[c] / 1024.0, late))
        print("%-28s %-16s %d lines, %.0f MB; %d runs" % ("", "(log)", w.files * 10, w.log_bytes / 1e6,
                                                          len(times["grep -c"])))


def goals(results):
    print()
    print("goals:")
    by = {(w.kind, w.files): r for w, r in results}
    g = by.get(("grouped", 100000))
    if g:
        print("  /checklog at grouped 100k:       %s x grep CPU, one processor (goal <= 3)" %
              fmt(median(g[2]["/checklog"]), "%.2f"))
        print("  /descript first at grouped 100k: %s x grep CPU, one processor (goal <= 6)" %
              fmt(median(g[2]["/descript first"]), "%.2f"))
    rr = by.get(("round-robin", 100000))
    if g and rr:
        for c in ("/descript first", "/descript rerun", "/checklog"):
            tg, tr = median(g[4][c]), median(rr[4][c])
            if tg and tr:
                print("  round-robin / grouped 100k, %-16s %.2f wall (goal <= 2)" % (c + ":", tr / tg))
    peak = [(r[1][c], w.name, c) for w, r in results if w.files <= 400000 for c in COMMANDS[2:]]
    if peak:
        kb, name, c = max(peak)
        print("  peak memory up to 400k files:    %.1f MiB, %s on %s (goal <= 20)" % (kb / 1024.0, c, name))
    a10, a40 = by.get(("alternating", 10000)), by.get(("alternating", 40000))
    if a10 and a40:
        for c in ("/descript first", "/descript rerun", "/checklog"):
            t10, t40 = median(a10[0][c]), median(a40[0][c])
            if t10 and t40:
                print("  alternating 40k / 10k, %-16s %.2f (goal <= 5)" % (c + ":", t40 / t10))


def instructions(base, norvex, files, env):
    print()
    print("instructions (callgrind), %s files:" % label(files))
    for kind in ("grouped", "alternating"):
        w = Workload(base, kind, files)
        for c, cmd in (("/checklog", [norvex, "/checklog", "log", "list"]), ("/descript first", [norvex, "/descript", "log"]),
                       ("/descript rerun", [norvex, "/descript", "log"])):
            if c == "/descript first":
                w.clear_descriptions()
            p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd, cwd=w.dir,
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            count = [line.split(":")[1].strip() for line in p.stderr.splitlines() if "Collected :" in line]
            print("  %-28s %-16s %15s" % (w.name, c, count[0] if count else "?"))
        w.remove()


def near_misses(norvex, base, env, runs, timeout):
    """Lines of 1 MB that nearly hold a pattern's literal all along (" inv"
    again and again, the "Invalid URL" of InvalidUrl but for its case and
    its rest): /checklog and /descript beside grep, one line and 50."""
    print()
    print("%-26s %-16s %9s %9s" % ("near misses, one processor", "command", "cpu med s", "wall med"))
    work = os.path.join(base, "near")
    os.makedirs(work, exist_ok=True)
    line = " inv" * 250000 + "\n"
    with open(os.path.join(work, "list"), "w") as f:
        f.write("http://h/a\n")
    for count in (1, 50):
        with open(os.path.join(work, "log"), "w") as f:
            f.write(line * count)
        for c, cmd in (("grep -c", ["grep", "-c", SAVED, "log"]), ("/checklog", [norvex, "/checklog", "log", "list"]),
                       ("/descript", [norvex, "/descript", "log"])):
            got = [run(cmd, work, env, timeout, os.path.join(work, "out")) for _ in range(runs)]
            got = [g for g in got if g]
            print("%-26s %-16s %9s %9s" % ("%d line(s) of 1 MB" % count, c, fmt(median([g[0] for g in got]), "%.3f"),
                                           fmt(median([g[1] for g in got]), "%.3f")))
    shutil.rmtree(work, ignore_errors=True)


def big_load(tool, base, env, runs, timeout):
    """One load of description files of 250k and 1M entries, pinned: CPU
    time and peak memory against the file's size."""
    print()
    print("%-26s %9s %9s %10s %10s" % ("load, one processor", "cpu med s", "wall med", "peak MiB", "x file"))
    got = {}
    for n in (250000, 1000000):
        name = os.path.join(base, "big%d.ion" % n)
        subprocess.check_call([tool, "--make", str(n), name])
        size = os.path.getsize(name)
        cpu, wall = [], []
        for _ in range(runs):
            t = run([tool, "--load", name], base, env, timeout)
            if t:
                cpu.append(t[0])
                wall.append(t[1])
        kib = run([tool, "--load", name], base, env, timeout, peak=True) or 0
        got[n] = median(cpu)
        print("%-26s %9.3f %9.3f %10.1f %10.2f" % ("%s entries (%.0f MB)" % (label(n), size / 1e6), median(cpu),
                                                   median(wall), kib / 1024.0, kib * 1024.0 / size))
        os.remove(name)
    if got.get(250000) and got.get(1000000):
        print("1M/250k load: %.2f x CPU (linear: about 4; goal: linear, peak <= 3 x the file)" %
              (got[1000000] / got[250000]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                    help="build directory (made with a Release build when missing)")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--grouped", type=sizes, default=sizes("50k,100k,400k,1M"))
    ap.add_argument("--alternating", type=sizes, default=sizes("10k,40k,100k"))
    ap.add_argument("--round-robin", type=sizes, default=sizes("100k"))
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--cpu", type=int, default=0, help="the processor every command is pinned to")
    ap.add_argument("--no-desclist", action="store_true", help="leave out the description-file shapes")
    ap.add_argument("--instructions", type=sizes, default=[], metavar="FILES")
    args = ap.parse_args()

    PIN[2] = str(args.cpu)
    build_dir = os.path.abspath(args.build)
    build(build_dir)
    norvex = os.path.join(build_dir, "src", "driver", "norvex")
    base = tempfile.mkdtemp(prefix="norvex-bench.")
    env = environment(base)
    try:
        print("norvex: %s" % norvex)
        if args.instructions:
            for n in args.instructions:
                instructions(base, norvex, n, env)
            return
        results = []
        for kind, ns in (("grouped", args.grouped), ("alternating", args.alternating),
                         ("round-robin", args.round_robin)):
            for n in ns:
                w = Workload(base, kind, n)
                print("%s: %d runs..." % (w.name, args.runs), flush=True)
                results.append((w, bench(w, norvex, args.runs, args.timeout, env)))
                w.remove()
        table(results, int(args.timeout))
        goals(results)
        near_misses(norvex, base, env, min(args.runs, 3), args.timeout)
        if not args.no_desclist:
            print()
            print("description files (bench_desclist):", flush=True)
            tool = os.path.join(build_dir, "bench", "desclist", "bench_desclist")
            subprocess.check_call([tool, str(args.runs)])
            big_load(tool, base, env, args.runs, args.timeout)
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
