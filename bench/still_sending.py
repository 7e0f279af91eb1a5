#!/usr/bin/env python3
"""What clients that are still sending when they are answered get, for one or more builds of the proxy
in one run, from the peer's side.

    bench/still_sending.py [--runs N] [--skip-wait] [--only uploads|fairness|others ...]
                           [--upload-sizes MB,MB,...] [--fairness-runs N] [--senders N]
                           [LABEL=]path/to/vorn-proxy ...

For example, an earlier commit built in a scratch checkout outside the repository against this one:

    git worktree add /tmp/vorn-before <commit> && (cd /tmp/vorn-before && ./scripts/build)
    bench/still_sending.py before=/tmp/vorn-before/build/app/vorn-proxy after=build/app/vorn-proxy

The measurements that this was made for held the script and all that it starts to four cores, as one
command: `taskset -c 0-3 bench/still_sending.py ...`.

Three tables, each of its own rows (--only picks some of them, once or more; all three by default):

uploads: http.client uploads of 100 MB, 300 MB and 1 GB (--upload-sizes; MB here is 2^20 bytes, as in
tests/stillsending.py) on loopback, each body made before the clock starts and sent in one piece, the
same bytes to each peer. The clock runs from the request's first byte to the end of the answer read
(the connection is made before). Beside the builds, as a column of its own, an nginx started here in a
temporary folder on a loopback port of its own, with client_max_body_size 1k and "return 200" on its
one location: it refuses the same uploads with its own 413 and its lingering close at its defaults.
The tries alternate, A B nginx, nginx B A, ..., --runs of each (3 by default). A cell: each outcome
(the status read, or the error that ended the exchange) with its count, and the median time over all
tries. A second table gives the server's CPU per MB of the body: the CPU time of all the threads of
the process (the proxy; nginx's worker process), from their schedstat, read before the request and
after the exchange was over (the client, after it read the answer, ends its sending side and reads
until the server closes, so that what the server still had to throw away is counted), over the MB of
the body: median and range of the tries (a cell tells how many tries read no answer: those took only
a part of the body, and their figure is over the whole of it). The proxy's loop passes over the
exchange are in it too.

fairness: a 20 MB download (random bytes, application/octet-stream, so nothing is rewritten) of an
nginx origin through each build with curl (the proxies with uRemoteSrvBfrLimit 33554432, so that
the download arrives whole, the other settings at their defaults), alone and beside --senders (30)
full-speed lingering senders: clients each sending an upload that the proxy refuses with its head,
then bytes without end as fast as the socket takes them (tests/stillsending.py never_ending_sender,
threads of this script). They start before the download (each has sent something, and then they
send for another second) and keep sending through it; they are stopped when it is done, well before
the proxy lets them go (30 s after the 413), and each try has fresh ones. The download takes some
3.5 s alone, paced by the proxy's loop (a piece of up to 128 KB a pass). The tries alternate, A
alone, A beside, B alone, B beside, then the other way round, --fairness-runs of each (5 by default).
Per build and mode: the outcomes, the median download time, the median of what the senders sent
meanwhile (MB, and MB/s) and of what the proxy's sockets held unread meanwhile (the receive queues of
its port in /proc/net/tcp, sampled every 50 ms: each try's median sample), and the proxy's CPU time
over the download. Only a build that reads
lingering sockets as fast as they send lets the senders send much; one that reads each at most 256
KiB a pass of its loop holds them near that.

others, the earlier rows (each client through a proxy of its own build, with the default settings but
a port; the rows of one run go to every build in turn, A B, B A, ..., so that the load of the machine
falls on all alike):
- a 50 MB POST with Python's http.client, which reads nothing before it sent the whole body: the status
  it read, or the error that ended it; also from another network namespace over a veth pair (1 MB and
  20 MB), when run as root with iproute2;
- raw clients that send their whole request from one thread while another reads (tests/stillsending.py
  raw_rows): 413 (a 2 MB POST), 411 (a 2.6 MB chunked POST), 431 (a 300 KB head), 501 (a PUT with 8
  MB), a GET with 4 MB after its head (the origin's 2000-byte page, framed by the close); then the PUT
  and the GET with their bodies paced, so that their sending outlasts the answer: "whole, clean end"
  when the whole answer and then the end of the stream were read and every byte of the request went
  out, else what was read and how it ended;
- 48 uploads of 2 MB at once: how many read their 413 whole with a clean end;
- a client that never stops sending after a refused upload: the seconds until its sending fails, and
  whether the proxy's descriptor count is back where it was (unless --skip-wait: it takes 30 s or
  more per build);
- SIGTERM while such a client is being read: the seconds until the process is gone.

Each row runs --runs times (3 by default) per build; a cell lists each outcome with its count.

The load average is printed at the start and after each table's runs. Not a test: it prints figures.
Needs nginx (scripts/packages.txt) for the uploads and fairness tables, and curl for fairness.
"""

import argparse
import collections
import http.client
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import benchbuilds  # noqa: E402
from benchbuilds import cpu_seconds, load  # noqa: E402
import origin  # noqa: E402
import proxyrun  # noqa: E402
import remote_test  # noqa: E402
import stillsending  # noqa: E402

MB = stillsending.MB
STILL_SENDING = os.path.join(HERE, "..", "tests", "stillsending.py")


class Build:
    def __init__(self, label, exe):
        self.label, self.exe = label, exe
        self.port = proxyrun.free_port()
        self.proxy = None

    def start(self, **settings):
        self.proxy = proxyrun.Proxy(self.exe, proxyrun.config(self.port, **settings), output="console.txt")
        self.proxy.wait_output("Entering message loop")

    def stop(self):
        if self.proxy:
            self.proxy.stop()
            self.proxy = None


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def never_ending(build):
    """A fresh proxy of the build and a client that never stops sending after its refused upload: (seconds
    until its sending failed or "not let go", whether the descriptors are back)."""
    build.start()
    try:
        pid = build.proxy.proc.pid
        before = descriptors(pid)
        sender = stillsending.never_ending_sender(build.port)
        started = time.monotonic()
        sender.start()
        sender.join(timeout=60)
        sender.halt.set()
        if sender.ended is None:
            return "not let go within 60 s"
        time.sleep(0.2)
        freed = "its socket freed" if descriptors(pid) == before else f"{descriptors(pid) - before} descriptors held"
        return f"let go after {sender.ended - started:.1f} s, {freed}"
    finally:
        build.stop()


def stop_during_wait(build):
    """SIGTERM to a fresh proxy of the build while a client that never stops sending is being read: the
    seconds until the process was gone."""
    build.start()
    try:
        sender = stillsending.never_ending_sender(build.port)
        sender.start()
        time.sleep(1.0)
        state = "client still sending" if sender.ended is None else "client already let go"
        sent = time.monotonic()
        build.proxy.proc.send_signal(signal.SIGTERM)
        build.proxy.proc.wait(timeout=10)
        sender.halt.set()
        return f"gone after {time.monotonic() - sent:.2f} s ({state})"
    finally:
        build.stop()


REFUSING_NGINX = """client_max_body_size 1k;
        location / { return 200 "taken\n"; }"""
DOWNLOAD_SIZE = 20 * MB
# The proxy holds a whole response before it sends it on and cuts one longer than this setting
# (300000 bytes by default): room for the download, as bench/cpu_per_mb.py gives it.
BUFFER_LIMIT = 33_554_432
EXCHANGE_TIMEOUT = 120
CLOSE_TIMEOUT = 40  # the server's lingering close ends within 30 s (the proxy's bound, nginx's default)
SENDERS_SETTLE = 1.0  # seconds the senders send before the download starts
SENDERS_TIMEOUT = 5  # seconds within which each sender must have sent something


class Peer:
    """One column of a table: a build (its Build) or the refusing nginx; pid() is the process whose CPU
    time is read."""

    def __init__(self, label, port, pid):
        self.label, self.port, self.pid = label, port, pid


def nginx_worker(nginx):
    """The pid of the worker process of an origin.Nginx (its one child), waited for while it starts."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(f"/proc/{nginx.proc.pid}/task/{nginx.proc.pid}/children") as f:
            children = f.read().split()
        if children:
            return int(children[0])
        time.sleep(0.05)
    raise SystemExit("nginx started no worker")


def in_turn(peers, turn):
    """A B C for an even turn, C B A for an odd one: each is first and last as often."""
    return list(peers) if turn % 2 == 0 else list(peers)[::-1]


def timed_upload(port, url, body, pid):
    """POSTs body to url through the server on loopback port with http.client (which reads nothing before
    it sent the whole body), as stillsending.post_reading_after_sending does, the connection made
    before the clock starts: (the status read or the name of the error that ended it, seconds from the
    request's first byte to the end of the answer read, CPU seconds of process pid over the exchange).
    After the answer the client ends its sending side and reads until the server closes (or resets)
    the connection, and only then is the CPU time read, so that it holds all that the server threw
    away."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=EXCHANGE_TIMEOUT)
    conn.connect()
    # http.client closes its socket once it has read an answer that ends the connection; this one
    # keeps it open for the end of the exchange.
    held = conn.sock.dup()
    headers = {"Content-Type": "application/octet-stream", "Content-Length": str(len(body))}
    cpu = cpu_seconds(pid)
    started = time.monotonic()
    try:
        conn.request("POST", url, body=body, headers=headers)
        response = conn.getresponse()
        response.read()
        outcome = str(response.status)
    except OSError as e:
        outcome = type(e).__name__
    seconds = time.monotonic() - started
    conn.close()
    try:
        held.settimeout(CLOSE_TIMEOUT)
        held.shutdown(socket.SHUT_WR)
        while held.recv(65536):
            pass
    except OSError:
        pass  # already reset, or the server resets it now: its reading is over either way
    finally:
        held.close()
    return outcome, seconds, cpu_seconds(pid) - cpu


def upload_rows(peers, sizes, runs, url):
    """{(size, label): [(outcome, seconds, CPU seconds)]} of timed_upload, the tries of each size taking
    turns in alternating order."""
    results = collections.defaultdict(list)
    turn = 0
    for size in sizes:
        body = b"u" * size
        for run in range(runs):
            for peer in in_turn(peers, turn):
                got = timed_upload(peer.port, url, body, peer.pid)
                results[(size, peer.label)].append(got)
                print(f"  {size // MB} MB, try {run + 1}, {peer.label}: {got[0]} after {got[1]:.3f} s, "
                      f"{got[2] * 1000:.1f} CPU ms", flush=True)
            turn += 1
        del body
    return results


def outcomes(values):
    counter = collections.Counter(values)
    return "; ".join(f"{what} ({n}/{len(values)})" for what, n in counter.most_common())


def upload_tables(peers, sizes, results):
    lines = ["| http.client upload | " + " | ".join(p.label for p in peers) + " |",
             "|---|" + "---|" * len(peers)]
    for size in sizes:
        cells = []
        for p in peers:
            got = results[(size, p.label)]
            cells.append(f"{outcomes([g[0] for g in got])}, median {statistics.median(g[1] for g in got):.3f} s")
        lines.append(f"| {size // MB} MB | " + " | ".join(cells) + " |")
    lines += ["", "| CPU ms per MB of the body: median (range) | " + " | ".join(p.label for p in peers) + " |",
              "|---|" + "---|" * len(peers)]
    for size in sizes:
        cells = []
        for p in peers:
            got = results[(size, p.label)]
            per_mb = [g[2] * 1000 / (size / MB) for g in got]
            cell = f"{statistics.median(per_mb):.3f} ({min(per_mb):.3f}-{max(per_mb):.3f})"
            # A try that read no answer ended with only a part of the body taken: its figure is
            # over MB that were never sent.
            unanswered = sum(not g[0].isdigit() for g in got)
            if unanswered:
                cell += f", {unanswered} of {len(got)} tries cut short: only a part of the body went in"
            cells.append(cell)
        lines.append(f"| {size // MB} MB | " + " | ".join(cells) + " |")
    return lines


LISTENING = "0A"  # the state of a listening socket in /proc/net/tcp


def unread_bytes(port):
    """The bytes that the local sockets of loopback port hold received and not yet read by their
    program (the receive queues of /proc/net/tcp and tcp6; of its connections in any state, a
    lingering one being half closed)."""
    total = 0
    for name in ("tcp", "tcp6"):
        try:
            with open(f"/proc/net/{name}") as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] != LISTENING and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        total += int(fields[4].split(":")[1], 16)
        except FileNotFoundError:
            pass  # no IPv6
    return total


class QueueSampler(threading.Thread):
    """unread_bytes of a port every 50 ms until stop(); samples holds them."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.samples, self.done = port, [], threading.Event()

    def run(self):
        while not self.done.wait(0.05):
            self.samples.append(unread_bytes(self.port))

    def stop(self):
        self.done.set()
        self.join()
        return self.samples


def download_once(build, url, expected, senders):
    """The download of url through the build with curl, alone (senders 0) or beside that many fresh
    never-ending senders: (outcome, seconds, bytes the senders sent meanwhile, CPU seconds of the proxy
    meanwhile, senders that had been let go by its end, the median of the bytes that the proxy's
    sockets held unread meanwhile: what it had not yet thrown away of the senders')."""
    streamers = [stillsending.never_ending_sender(build.port) for _ in range(senders)]
    try:
        for s in streamers:
            s.start()
        deadline = time.monotonic() + SENDERS_TIMEOUT
        while any(s.sent == 0 for s in streamers) and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(SENDERS_SETTLE if senders else 0)
        pid = build.proxy.proc.pid
        sent, cpu = sum(s.sent for s in streamers), cpu_seconds(pid)
        sampler = QueueSampler(build.port)
        sampler.start()
        got = proxyrun.curl(build.port, url, timeout=25)
        unread = statistics.median(sampler.stop() or [0])
        sent, cpu = sum(s.sent for s in streamers) - sent, cpu_seconds(pid) - cpu
        gone = sum(s.ended is not None for s in streamers)
    finally:
        for s in streamers:
            s.halt.set()
        for s in streamers:
            s.join(timeout=10)
    if got is None:
        outcome, seconds = "curl failed", float("nan")
    else:
        outcome = "whole" if got.code == 200 and got.body == expected else f"{got.code}, {len(got.body)} bytes"
        seconds = got.seconds
    time.sleep(0.5)  # the proxy closes the senders' connections before the next try
    return outcome, seconds, sent, cpu, gone, unread


def fairness_rows(builds, runs, senders, url, expected):
    """{(label, senders): [download_once]} of turns A alone, A beside, B alone, B beside, and the other
    way round the next try."""
    results = collections.defaultdict(list)
    turns = [(b, n) for b in builds for n in (0, senders)]
    for run in range(runs):
        for b, n in in_turn(turns, run):
            got = download_once(b, url, expected, n)
            results[(b.label, n)].append(got)
            print(f"  try {run + 1}, {b.label}, {'alone' if n == 0 else f'beside {n} senders'}: {got[0]} in "
                  f"{got[1]:.3f} s, senders sent {got[2] / MB:.0f} MB, proxy CPU {got[3]:.3f} s, "
                  f"unread {got[5] / MB:.1f} MB"
                  + (f", {got[4]} senders let go" if got[4] else ""), flush=True)
    return results


def fairness_table(builds, senders, results):
    lines = ["| 20 MB download through the proxy | " + " | ".join(b.label for b in builds) + " |",
             "|---|" + "---|" * len(builds)]
    for n in (0, senders):
        cells = []
        for b in builds:
            got = results[(b.label, n)]
            seconds = statistics.median(g[1] for g in got)
            cell = f"{outcomes([g[0] for g in got])}, median {seconds:.3f} s"
            if n:
                sent = statistics.median(g[2] for g in got) / MB
                rate = statistics.median(g[2] / g[1] for g in got) / MB
                unread = statistics.median(g[5] for g in got) / MB
                cell += (f"; the senders sent {sent:.0f} MB meanwhile ({rate:.0f} MB/s), {unread:.1f} MB of it "
                         f"unread in the proxy's sockets at a time")
                if any(g[4] for g in got):
                    cell += f", {sum(g[4] for g in got)} let go"
            cell += f"; proxy CPU {statistics.median(g[3] for g in got):.3f} s"
            cells.append(cell)
        lines.append(f"| {'alone' if n == 0 else f'beside {n} lingering senders'} | " + " | ".join(cells) + " |")
    return lines


def other_rows(builds, runs, skip_wait):
    """The earlier rows (see the docstring): their table's lines."""
    scripted = origin.ScriptedOrigin()
    page_url = scripted.url("/page")
    scripted.replies["/page"] = origin.Reply.close_delimited(stillsending.PAGE, content_type="text/plain")
    host = None
    if os.geteuid() == 0 and shutil.which("ip"):
        host = remote_test.Host()
        try:
            host.make()
        except subprocess.CalledProcessError:
            host.remove()
            host = None

    rows = [("http.client, a 50 MB POST", lambda b: stillsending.post_reading_after_sending(
        "127.0.0.1", b.port, page_url, 50 * MB))]
    if host:
        for size in (1, 20):
            def remote(b, size=size):
                done = subprocess.run(host.command("python3", STILL_SENDING, "post", host.near, str(b.port),
                                                   page_url, str(size * MB)),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                return done.stdout.decode().strip() or done.stderr.decode(errors="replace").strip()[-80:]
            rows.append((f"http.client elsewhere, a {size} MB POST", remote))
    for paced in (False, True):
        for name, request, rate, status in stillsending.raw_rows(paced):
            if paced and rate is None:
                continue
            rows.append((name, lambda b, request=request, rate=rate, status=status: stillsending.raw_outcome(
                b.port, request(page_url), status, rate)))
    rows.append(("48 uploads of 2 MB at once", lambda b: "{} of 48 whole, clean end".format(
        stillsending.uploads_at_once(b.port, page_url, 48, 2 * MB).count("whole, clean end"))))

    results = collections.defaultdict(collections.Counter)
    try:
        for b in builds:
            b.start()
        for run in range(runs):
            order = builds if run % 2 == 0 else builds[::-1]
            for name, row in rows:
                for b in order:
                    results[(name, b.label)][row(b)] += 1
        for b in builds:
            b.stop()
        once = [("SIGTERM while a client is still sending", stop_during_wait)]
        if not skip_wait:
            once.insert(0, ("a client that never stops sending", never_ending))
        for name, row in once:
            rows.append((name, None))
            for b in builds:
                results[(name, b.label)][row(b)] += 1
    finally:
        for b in builds:
            b.stop()
        scripted.stop()
        if host:
            host.remove()

    lines = [f"| row | {' | '.join(b.label for b in builds)} |", f"|---|{'---|' * len(builds)}"]
    for name, _ in rows:
        cells = []
        for b in builds:
            counter = results[(name, b.label)]
            cells.append("; ".join(f"{what} ({n}/{sum(counter.values())})" if sum(counter.values()) > 1 else what
                                   for what, n in counter.most_common()))
        lines.append(f"| {name} | {' | '.join(cells)} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="tries of each row per build (and nginx)")
    parser.add_argument("--skip-wait", action="store_true")
    parser.add_argument("--only", action="append", choices=("uploads", "fairness", "others"),
                        help="run only these tables (once or more); all of them by default")
    parser.add_argument("--upload-sizes", default="100,300,1024", help="MB (2^20 bytes) of the uploads")
    parser.add_argument("--fairness-runs", type=int, default=5, help="tries of each build and mode")
    parser.add_argument("--senders", type=int, default=30, help="lingering senders beside the download")
    parser.add_argument("builds", nargs="+", help="[LABEL=]path to a vorn-proxy program")
    args = parser.parse_args()
    builds = [Build(label, exe) for label, exe in benchbuilds.parse(args.builds)]
    tables = args.only or ["uploads", "fairness", "others"]
    if "uploads" in tables or "fairness" in tables:
        benchbuilds.require("/usr/sbin/nginx")
    if "fairness" in tables:
        benchbuilds.require("curl")
    affinity = sorted(os.sched_getaffinity(0))
    print(f"start: {load()}; {os.cpu_count()} cores, this process on {len(affinity)}: {affinity}", flush=True)

    out = []
    if "uploads" in tables:
        sizes = [int(n) * MB for n in args.upload_sizes.split(",")]
        refusing = origin.Nginx(server=REFUSING_NGINX)
        try:
            for b in builds:
                b.start()
            peers = [Peer(b.label, b.port, b.proxy.proc.pid) for b in builds]
            peers.append(Peer("nginx", refusing.port, nginx_worker(refusing)))
            print(f"uploads: {', '.join(str(s // MB) for s in sizes)} MB, {args.runs} tries each", flush=True)
            results = upload_rows(peers, sizes, args.runs, refusing.url("/upload"))
        finally:
            for b in builds:
                b.stop()
            refusing.stop()
        print(f"uploads done: {load()}", flush=True)
        out += upload_tables(peers, sizes, results) + [""]
    if "fairness" in tables:
        server = origin.Nginx()
        try:
            data = random.Random(20).randbytes(DOWNLOAD_SIZE)
            server.put("download.bin", data)
            for b in builds:
                b.start(uRemoteSrvBfrLimit=BUFFER_LIMIT)
            print(f"fairness: {args.fairness_runs} tries of each build, alone and beside {args.senders} senders",
                  flush=True)
            results = fairness_rows(builds, args.fairness_runs, args.senders, server.url("/download.bin"), data)
        finally:
            for b in builds:
                b.stop()
            server.stop()
        print(f"fairness done: {load()}", flush=True)
        out += fairness_table(builds, args.senders, results) + [""]
    if "others" in tables:
        out += other_rows(builds, args.runs, args.skip_wait) + [""]
        print(f"others done: {load()}", flush=True)
    print()
    print("\n".join(out))


if __name__ == "__main__":
    main()
