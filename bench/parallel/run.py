#!/usr/bin/env python3
"""Times norvex /launch beside aria2c, curl and wget over a network with a
round trip of its own making. Not a test: it prints a table.

  bench/parallel/run.py [--norvex PATH] [--no-jobs] [--rows ROWS] [--runs N]
                        [--tools LIST] [--timeout S] [--json FILE] [--keep]

Run it as root. It installs what it lacks (vde2, nginx, aria2, curl, wget,
iproute2) with apt-get, then builds two network namespaces, a server
(10.203.0.1) and a client (10.203.0.2), each with a tap device on a VDE hub of
its own; one wirefilter joins the two hubs and delays every frame by half the
round trip in each direction (this kernel has no netem). nginx serves the
files in the server namespace from a config of its own; every tool runs in
the client namespace, which has no route but to the server.

ROWS is a comma-separated list of WORKLOAD:RTT, WORKLOAD being small
(1,000 files of 20 KiB) or large (100 files of 2 MiB) and RTT the round trip
in milliseconds (even); the default is every workload at 20, 100 and 250 ms. Each
run of a row is a round of every tool, each into an empty folder, so that a
busy machine slows all of a round alike; a tool's time is the median of its
runs. After every run the files are checked: each one present once, of its
size, a sample of them by checksum, nothing else left; for norvex also the
description file of each folder, which must give every file its URL.

The tools (--tools takes their names, comma-separated):
  norvex   norvex /launch LIST with LaunchCommand wget ... (no --wait),
           LaunchDelay 0, LaunchJobs 16 and JobsPerHost 16; --no-jobs leaves
           the last two out (a norvex without them reports them as wrong
           lines and pauses for it: nothing is subtracted)
  wget     wget -i LIST, one process
  xargs    xargs -P8 -n N wget, N being an eighth of the list
  aria2c   aria2c -j16 -i LIST
  curl     curl -Z --parallel-max 16 -K CONFIG (a url and an output a file)

The last column is norvex's median over the fastest other tool's median in
the same row; the goal is at most 1.25 in every row.
"""
import argparse
import atexit
import fcntl
import hashlib
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SERVER_NS = "nvxbench-srv"
CLIENT_NS = "nvxbench-cli"
SERVER_IP = "10.203.0.1"
CLIENT_IP = "10.203.0.2"
PORT = 80
STATE_DIR = "/run/norvex-bench-parallel"
STATE_FILE = os.path.join(STATE_DIR, "state.json")
LOCK_FILE = os.path.join(STATE_DIR, "lock")

WORKLOADS = {
    "small": {"label": "1,000 × 20 KB", "count": 1000, "size": 20 * 1024, "dir": "s"},
    "large": {"label": "100 × 2 MB", "count": 100, "size": 2 * 1024 * 1024, "dir": "l"},
}
DEFAULT_ROWS = "small:20,small:100,small:250,large:20,large:100,large:250"
TOOLS = ["norvex", "wget", "xargs", "aria2c", "curl"]
HEADS = {
    "norvex": "norvex /launch",
    "wget": "wget -i",
    "xargs": "xargs -P8 wget",
    "aria2c": "aria2c -j16",
    "curl": "curl -Z 16",
}
PACKAGES = {  # program -> Debian package
    "vde_switch": "vde2",
    "wirefilter": "vde2",
    "nginx": "nginx",
    "aria2c": "aria2",
    "curl": "curl",
    "wget": "wget",
    "ip": "iproute2",
}
LAUNCH_COMMAND = ("wget --force-directories --input-file=@InFile --tries=66 "
                  "--directory-prefix=files --continue --append-output=@LogFile "
                  "--connect-timeout=30")
GOAL = 1.25


def say(text):
    print(text, file=sys.stderr, flush=True)


def sh(args, check=True, **kw):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, **kw)


def in_ns(ns, args):
    return ["ip", "netns", "exec", ns] + list(args)


# ---------------------------------------------------------------- installing

def install_missing():
    missing = sorted({pkg for prog, pkg in PACKAGES.items() if shutil.which(prog) is None})
    if not missing:
        return
    say("installing " + " ".join(missing) + " ...")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing,
                   check=True, env=env, stdout=subprocess.DEVNULL)
    still = [prog for prog in PACKAGES if shutil.which(prog) is None]
    if still:
        sys.exit("still missing after apt-get: " + " ".join(still))


# ---------------------------------------------------------------- the network

class Network:
    """The two namespaces, their hubs, the wirefilter between them and nginx.
    Every process it starts is recorded in STATE_FILE, so that a run killed
    hard is cleaned up by the next one."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.procs = {}  # name -> Popen
        self.programs = {}  # name -> the program it runs
        self.logs = []
        self.rtt_ms = None

    # state kept for a later run to clean up after this one
    def save_state(self):
        state = {"tmp": self.tmp,
                 "pids": {name: [p.pid, self.programs[name]]
                          for name, p in self.procs.items() if p.poll() is None}}
        with open(STATE_FILE + ".new", "w") as f:
            json.dump(state, f)
        os.replace(STATE_FILE + ".new", STATE_FILE)

    def start(self, name, args, ready=None):
        log = open(os.path.join(self.tmp, name + ".log"), "w")
        self.logs.append(log)
        # a pipe on standard input that is never written: vde_switch and
        # wirefilter read commands there and end at its end, so they also
        # end when this script dies
        p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs[name] = p
        self.programs[name] = args[4] if args[:3] == ["ip", "netns", "exec"] else args[0]
        self.save_state()
        deadline = time.monotonic() + 10
        while ready is not None and not ready():
            if p.poll() is not None or time.monotonic() > deadline:
                log.flush()
                with open(log.name) as f:
                    text = f.read()
                raise RuntimeError(f"{name} did not start: {' '.join(args)}\n{text}")
            time.sleep(0.05)
        return p

    def stop(self, name):
        p = self.procs.pop(name, None)
        if p is None:
            return
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(5)
        self.save_state()

    def up(self):
        for ns in (SERVER_NS, CLIENT_NS):
            sh(["ip", "netns", "add", ns])
            sh(["ip", "-n", ns, "link", "set", "lo", "up"])
        for ns, tap, ip, hub in ((SERVER_NS, "nvxtap0", SERVER_IP, "hub-srv"),
                                 (CLIENT_NS, "nvxtap1", CLIENT_IP, "hub-cli")):
            sh(["ip", "-n", ns, "tuntap", "add", "dev", tap, "mode", "tap"])
            sock = os.path.join(self.tmp, hub)
            self.start(hub, in_ns(ns, ["vde_switch", "--hub", "--tap", tap, "--sock", sock]),
                       ready=lambda sock=sock: os.path.exists(os.path.join(sock, "ctl")))
            sh(["ip", "-n", ns, "addr", "add", ip + "/24", "dev", tap])
            sh(["ip", "-n", ns, "link", "set", tap, "up"])

    def set_round_trip(self, ms):
        """One wirefilter between the hubs, delaying each direction by ms/2."""
        self.stop("wirefilter")
        a = os.path.join(self.tmp, "hub-srv")
        b = os.path.join(self.tmp, "hub-cli")
        self.start("wirefilter", ["wirefilter", "-v", f"{a}:{b}", "-d", str(ms // 2)])
        time.sleep(0.3)
        if self.procs["wirefilter"].poll() is not None:
            raise RuntimeError("wirefilter ended at once; see " + os.path.join(self.tmp, "wirefilter.log"))
        self.rtt_ms = measure_rtt()
        return self.rtt_ms

    def serve(self, www):
        for d in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(self.tmp, "nginx", d), exist_ok=True)
        t = os.path.join(self.tmp, "nginx")
        conf = os.path.join(t, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
master_process on;
user root;
worker_processes 4;
pid {t}/nginx.pid;
error_log {t}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 120s;
    keepalive_requests 100000;
    types {{ application/octet-stream bin; }}
    default_type application/octet-stream;
    client_body_temp_path {t}/body;
    proxy_temp_path {t}/proxy;
    fastcgi_temp_path {t}/fastcgi;
    uwsgi_temp_path {t}/uwsgi;
    scgi_temp_path {t}/scgi;
    server {{
        listen {SERVER_IP}:{PORT};
        server_name _;
        root {www};
    }}
}}
""")
        self.start("nginx", in_ns(SERVER_NS, ["nginx", "-p", t, "-e", f"{t}/error.log", "-c", conf]),
                   ready=lambda: os.path.exists(f"{t}/nginx.pid"))

    def down(self):
        for name in list(self.procs):
            self.stop(name)
        for log in self.logs:
            log.close()
        self.logs = []
        drop_namespaces()


def measure_rtt(samples=7):
    """Median time of a TCP connect from the client to nginx, in ms."""
    code = f"""
import socket, statistics, time
out = []
for i in range({samples} + 1):
    t = time.monotonic()
    c = socket.create_connection(("{SERVER_IP}", {PORT}), timeout=10)
    out.append((time.monotonic() - t) * 1000)
    c.close()
    time.sleep(0.05)
print(statistics.median(out[1:]))
"""
    deadline = time.monotonic() + 20
    while True:
        r = subprocess.run(in_ns(CLIENT_NS, [sys.executable, "-c", code]),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if r.returncode == 0:
            return float(r.stdout.strip())
        if time.monotonic() > deadline:
            raise RuntimeError("no TCP connect to the server: " + r.stderr.strip())
        time.sleep(0.5)


def drop_namespaces():
    listed = sh(["ip", "netns", "list"], check=False).stdout
    names = {line.split()[0] for line in listed.splitlines() if line.strip()}
    for ns in (SERVER_NS, CLIENT_NS):
        if ns not in names:
            continue
        # only what runs inside namespaces this script makes
        pids = sh(["ip", "netns", "pids", ns], check=False).stdout.split()
        for pid in pids:
            kill_pid(int(pid), None)
        sh(["ip", "netns", "del", ns], check=False)


def kill_pid(pid, program):
    """Ends one process by its id; with program given, only when it still
    runs that program (the id may have been reused)."""
    try:
        if program is not None:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            first = argv[0].decode(errors="replace")
            # nginx rewrites its title to "nginx: master process ..."
            if os.path.basename(first) != program and not first.startswith(program + ":"):
                return
        os.kill(pid, signal.SIGTERM)
    except (OSError, IndexError):
        return
    for _ in range(50):
        if not os.path.exists(f"/proc/{pid}"):
            return
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return
        except OSError:
            return
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def clean_leftovers():
    """Whatever an earlier run that was killed hard left behind."""
    try:
        with open(STATE_FILE) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = None
    if state:
        for name, (pid, program) in state.get("pids", {}).items():
            say(f"ending {name} (pid {pid}) left by an earlier run")
            kill_pid(pid, program)
        tmp = state.get("tmp")
        if tmp and os.path.basename(tmp).startswith("nvxbench-") and os.path.isdir(tmp):
            shutil.rmtree(tmp, ignore_errors=True)
    drop_namespaces()
    try:
        os.unlink(STATE_FILE)
    except OSError:
        pass


# ---------------------------------------------------------------- the files

def make_files(www, workload):
    """The workload's files under www/DIR, random bytes; returns the list of
    (name, size, sha256) for every file."""
    w = WORKLOADS[workload]
    d = os.path.join(www, w["dir"])
    os.makedirs(d, exist_ok=True)
    files = []
    for i in range(w["count"]):
        name = f"f{i:04d}.bin"
        data = os.urandom(w["size"])
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
        files.append((name, w["size"], hashlib.sha256(data).hexdigest()))
    return files


def url_of(workload, name):
    return f"http://{SERVER_IP}/{WORKLOADS[workload]['dir']}/{name}"


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def read_descriptions(path):
    """name -> description text of a descript.ion kind of file."""
    out = {}
    last = None
    with open(path, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            if not raw.strip():
                continue
            if raw[0] in " \t":
                if last is not None:
                    out[last] += " " + raw.strip().lstrip(">").strip()
                continue
            if raw.startswith('"'):
                end = raw.find('"', 1)
                name, rest = raw[1:end], raw[end + 1:]
            else:
                name, _, rest = raw.partition(" ")
            out[name] = rest.strip()
            last = name
    return out


def check_files(root, workload, files, described, sample_every):
    """None when every file is there once, of its size, a sample matching
    its checksum, and (described) the description file of its folder gives
    it its URL; otherwise what is wrong."""
    found = {}
    extra = []
    desc_files = []
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            if n.lower() in ("descript.ion", ".descript.ion"):
                desc_files.append(p)
            elif n in found:
                extra.append(p)
            else:
                found[n] = p
    problems = []
    for i, (name, size, digest) in enumerate(files):
        p = found.pop(name, None)
        if p is None:
            problems.append(f"{name} missing")
            continue
        got = os.path.getsize(p)
        if got != size:
            problems.append(f"{name} has {got} bytes, not {size}")
        elif i % sample_every == 0 or i == len(files) - 1:
            if sha256_of(p) != digest:
                problems.append(f"{name} differs from the served file")
        if described:
            dp = None
            for cand in ("descript.ion", ".descript.ion"):
                if os.path.exists(os.path.join(os.path.dirname(p), cand)):
                    dp = os.path.join(os.path.dirname(p), cand)
                    break
            if dp is None:
                problems.append(f"no description file beside {name}")
            else:
                if dp not in check_files.cache:
                    check_files.cache[dp] = read_descriptions(dp)
                text = check_files.cache[dp].get(name)
                if text is None:
                    problems.append(f"{name} has no description")
                elif url_of(workload, name) not in text:
                    problems.append(f"{name} is described as [{text}]")
    extra += found.values()
    if extra:
        problems.append(f"{len(extra)} files not asked for, e.g. {extra[0]}")
    check_files.cache = {}
    if not problems:
        return None
    return f"{len(problems)} problems: " + "; ".join(problems[:3])


check_files.cache = {}


# ---------------------------------------------------------------- the tools

def prepare(tool, run_dir, workload, files, args):
    """Writes what the tool needs into run_dir; returns (argv, stdin file,
    download root, described)."""
    urls = [url_of(workload, name) for name, _, _ in files]
    listing = os.path.join(run_dir, "list")
    with open(listing, "w") as f:
        f.write("".join(u + "\n" for u in urls))
    dl = os.path.join(run_dir, "dl")
    os.makedirs(dl)
    if tool == "norvex":
        ctl = [f"LaunchCommand {LAUNCH_COMMAND}", "LaunchDelay 0"]
        if not args.no_jobs:
            ctl += ["LaunchJobs 16", "JobsPerHost 16"]
        with open(os.path.join(run_dir, "norvex.ctl"), "w") as f:
            f.write("\n".join(ctl) + "\n")
        os.rmdir(dl)
        return [args.norvex, "/launch", "list"], None, os.path.join(run_dir, "files"), True
    if tool == "wget":
        return ["wget", "--no-config", "-q", "-x", "-P", dl, "-i", listing], None, dl, False
    if tool == "xargs":
        n = -(-len(urls) // 8)
        return (["xargs", "-P8", "-n", str(n), "wget", "--no-config", "-q", "-x", "-P", dl],
                listing, dl, False)
    if tool == "aria2c":
        return (["aria2c", "--no-conf", "-q", "-j16", "-i", listing, "-d", dl,
                 "--file-allocation=none", "--auto-file-renaming=false"], None, dl, False)
    if tool == "curl":
        cfg = os.path.join(run_dir, "curl.cfg")
        with open(cfg, "w") as f:
            for u, (name, _, _) in zip(urls, files):
                f.write(f'url = "{u}"\noutput = "{dl}/{WORKLOADS[workload]["dir"]}/{name}"\n')
        return (["curl", "-q", "-Z", "--parallel-max", "16", "-s", "-S", "--fail",
                 "--create-dirs", "-K", cfg], None, dl, False)
    raise ValueError(tool)


class Runner:
    def __init__(self):
        self.child = None

    def run(self, argv, cwd, stdin_path, timeout):
        """Seconds the command took in the client namespace, or None when it
        ran past the timeout (then it and all it started are ended)."""
        out = open(os.path.join(cwd, "output.txt"), "w")
        stdin = open(stdin_path) if stdin_path else subprocess.DEVNULL
        env = dict(os.environ, LC_ALL="C", LANGUAGE="C")
        t0 = time.monotonic()
        self.child = subprocess.Popen(in_ns(CLIENT_NS, argv), cwd=cwd, stdin=stdin,
                                      stdout=out, stderr=subprocess.STDOUT,
                                      env=env, start_new_session=True)
        try:
            self.child.wait(timeout)
            took = time.monotonic() - t0
        except subprocess.TimeoutExpired:
            self.end_child()
            took = None
        self.child = None
        out.close()
        if stdin_path:
            stdin.close()
        return took

    def end_child(self):
        p = self.child
        if p is None or p.poll() is not None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(p.pid, sig)  # its own group: the tool and what it started
            except OSError:
                pass
            try:
                p.wait(5)
                return
            except subprocess.TimeoutExpired:
                pass


# ---------------------------------------------------------------- the table

def parse_rows(text):
    rows = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        workload, _, rtt = part.partition(":")
        # half of the round trip goes each way, in whole milliseconds
        if workload not in WORKLOADS or not rtt.isdigit() or int(rtt) < 2 or int(rtt) % 2:
            sys.exit(f"bad row [{part}]: WORKLOAD:RTT, WORKLOAD small or large, "
                     "RTT an even number of ms")
        rows.append((workload, int(rtt)))
    return rows


def fmt(v):
    return "—" if v is None else ("fail" if v == "fail" else f"{v:.1f}")


def table(results, tools):
    heads = ["workload, round trip", "measured rtt"] + [HEADS[t] for t in tools]
    if "norvex" in tools and len(tools) > 1:
        heads.append("norvex / fastest")
    lines = ["| " + " | ".join(heads) + " |", "|" + "---|" * len(heads)]
    verdicts = []
    for r in results:
        med = r["median"]
        cells = [f"{WORKLOADS[r['workload']]['label']}, {r['rtt']} ms", f"{r['measured_rtt']:.1f} ms"]
        cells += [fmt(med.get(t)) for t in tools]
        if "norvex" in tools and len(tools) > 1:
            others = [med[t] for t in tools if t != "norvex" and isinstance(med.get(t), float)]
            nv = med.get("norvex")
            if isinstance(nv, float) and others:
                ratio = nv / min(others)
                cells.append(f"{ratio:.2f}×")
                verdicts.append(ratio <= GOAL)
            else:
                cells.append("—")
                verdicts.append(False)
        lines.append("| " + " | ".join(cells) + " |")
    text = "\n".join(lines)
    if verdicts:
        text += (f"\n\nnorvex ≤ {GOAL}× the fastest in every row: "
                 + ("yes" if all(verdicts) else "no") + "\n")
    return text


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    ap.add_argument("--norvex", default=os.path.join(ROOT, "build", "src", "driver", "norvex"),
                    help="the norvex binary (default: build/src/driver/norvex)")
    ap.add_argument("--no-jobs", action="store_true",
                    help="leave LaunchJobs and JobsPerHost out of norvex.ctl")
    ap.add_argument("--rows", default=DEFAULT_ROWS, help="WORKLOAD:RTT,... (default: %(default)s)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each row (default: 3)")
    ap.add_argument("--tools", default=",".join(TOOLS), help="default: %(default)s")
    ap.add_argument("--timeout", type=float, default=1200,
                    help="seconds a run may take before it is ended and counted as failed")
    ap.add_argument("--sample", type=int, default=10,
                    help="check the checksum of every Nth file (default: 10)")
    ap.add_argument("--json", help="also write the results to this file")
    ap.add_argument("--keep", action="store_true", help="keep the download folders (a failed run's are always kept)")
    args = ap.parse_args()

    rows = parse_rows(args.rows)
    tools = [t.strip() for t in args.tools.split(",") if t.strip()]
    tools = sorted(set(tools), key=lambda t: TOOLS.index(t) if t in TOOLS else -1)
    for t in tools:
        if t not in TOOLS:
            sys.exit(f"unknown tool [{t}]; known: {', '.join(TOOLS)}")
    if "norvex" in tools:
        args.norvex = os.path.abspath(args.norvex)
        if not os.access(args.norvex, os.X_OK):
            sys.exit(f"no norvex at [{args.norvex}]: build it or give --norvex PATH")
    if os.geteuid() != 0:
        sys.exit("run as root: it makes network namespaces and tap devices")
    if args.runs < 1:
        sys.exit("--runs must be at least 1")

    install_missing()
    os.makedirs(STATE_DIR, exist_ok=True)
    lock = open(LOCK_FILE, "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit("another run of this benchmark is going on")
    clean_leftovers()

    tmp = tempfile.mkdtemp(prefix="nvxbench-")
    net = Network(tmp)
    runner = Runner()
    keep = {"tmp": args.keep}

    def cleanup():
        runner.end_child()
        net.down()
        try:
            os.unlink(STATE_FILE)
        except OSError:
            pass
        if not keep["tmp"]:
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            say(f"kept {tmp}")

    atexit.register(cleanup)

    def on_signal(signum, _frame):
        say(f"signal {signum}: cleaning up")
        sys.exit(128 + signum)

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)

    net.save_state()
    net.up()
    www = os.path.join(tmp, "www")
    catalog = {}
    for workload in sorted({w for w, _ in rows}):
        say(f"making the {WORKLOADS[workload]['label']} files ...")
        catalog[workload] = make_files(www, workload)
    net.serve(www)

    say(f"tools: {' '.join(tools)}; norvex: {args.norvex if 'norvex' in tools else '-'}"
        f"{' (--no-jobs)' if args.no_jobs else ''}")
    results = []
    failures = []
    for workload, rtt in rows:
        measured = net.set_round_trip(rtt)
        say(f"== {WORKLOADS[workload]['label']}, {rtt} ms: measured TCP connect {measured:.1f} ms")
        times = {t: [] for t in tools}
        for run in range(args.runs):
            for tool in tools:
                run_dir = os.path.join(tmp, "run", f"{workload}-{rtt}-{tool}-{run}")
                shutil.rmtree(run_dir, ignore_errors=True)
                os.makedirs(run_dir)
                argv, stdin_path, root, described = prepare(tool, run_dir, workload,
                                                            catalog[workload], args)
                took = runner.run(argv, run_dir, stdin_path, args.timeout)
                if took is None:
                    problem = f"ended after the timeout of {args.timeout:g} s"
                else:
                    problem = check_files(root, workload, catalog[workload], described, args.sample)
                if problem:
                    failures.append(f"{workload}:{rtt} {tool} run {run + 1}: {problem}"
                                    f" (output: {run_dir}/output.txt)")
                    say("  " + failures[-1])
                    times[tool].append(None)
                    keep["tmp"] = True  # what failed stays for a look
                else:
                    say(f"  run {run + 1} {tool}: {took:.2f} s")
                    times[tool].append(took)
                    if not args.keep:
                        shutil.rmtree(run_dir, ignore_errors=True)
        median = {}
        for tool, ts in times.items():
            median[tool] = "fail" if any(t is None for t in ts) else statistics.median(ts)
        results.append({"workload": workload, "rtt": rtt, "measured_rtt": measured,
                        "times": times, "median": median})
        say(table(results[-1:], tools))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"tools": tools, "no_jobs": args.no_jobs, "runs": args.runs,
                           "results": results, "failures": failures}, f, indent=1)

    print(table(results, tools))
    if failures:
        print(f"{len(failures)} runs failed their check:")
        for line in failures:
            print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
