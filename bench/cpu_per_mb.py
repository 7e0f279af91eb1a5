#!/usr/bin/env python3
"""The proxy's CPU time per MB of response delivered, for one or more builds of the proxy in one run.

    bench/cpu_per_mb.py [--runs N] [--requests-1 N] [--requests-2 N] [--requests-3 N] [--no-privoxy]
                        [--together] [LABEL=]path/to/vorn-proxy ...

Give two builds to compare them on the same machine at the same time, for example one of an earlier
commit built in a scratch checkout outside the repository:

    git worktree add /tmp/vorn-before <commit> && (cd /tmp/vorn-before && ./scripts/build)
    bench/cpu_per_mb.py --together before=/tmp/vorn-before/build/app/vorn-proxy after=build/app/vorn-proxy
    git worktree remove --force /tmp/vorn-before

Whether any case is dearer than before: the last line per build after the first names its dearest
case and how much dearer it is, by the median over the runs of its figure over the first build's in
the same run (with --together the two shared the run's every moment; without, their runs were next to
each other). At or below 1 is no dearer, give or take what two builds of the same code differ by
(with --together up to some 10 %, see below); compare by the first figure, CPU ms/MB.

Three cases, each a series of sequential requests (one connection each, one at a time, raw sockets)
through the proxy for a file served by nginx on loopback:
1. a 1 MB text/html page with "foo" a few times per KB, one literal item foo -> bar; 200 requests
   per run;
2. a 3 MB text/html page with the eight items of bench/rewrite_burst.py (literal and regular
   expressions, each matching many times); 50 requests per run;
3. a 20 MB download, application/octet-stream: random bytes with "foo" every 4096 bytes and the item
   foo -> bar, which the proxy does not run on a type that is not text; so its work is receiving,
   buffering (the whole response, as for a page) and sending 20 MB; 10 requests per run.
Each run starts a fresh proxy (uRemoteSrvBfrLimit 33554432, so that the pages and the download arrive
whole; uVerbosityLevel 0; the other settings at their defaults). The proxy's own lines ("Proxy: ...":
three per request and one per piece of up to 128 KB sent; in case 3 also one "INFO: content cannot
be processed, not text" per request) are printed whatever the verbosity: its output goes to a file
in its temporary working directory, not to a pipe that this script would have to read. WARM_UP
requests (one) warm each proxy up first, peers included, and are not counted. Every response must be
the rewritten page byte for byte (computed here with Python's own search and replace), or in case 3
the download as nginx has it; the others are counted as failures, by kind.

The figure is the process CPU time of the proxy (utime + stime of /proc/<pid>/stat, all threads,
read before the first counted request and after the last one, divided by the clock ticks per second)
per MB (10^6 bytes) that the client received, heads included. It includes the main loop's idle
passes (it wakes every 16 ms, and a response waits on the readers' polls), so a second figure takes
out the idle share: the idle rate (from /proc/<pid>/schedstat, whose nanoseconds resolve such small
amounts), measured for 2 s before the requests and 2 s after them, times the duration of the requests.

The order alternates, because on this kind of machine, of two proxies measured one after the other,
the first reads about 6 % dearer than the second: a fixed order A, B, A, B, ... favours B. So the
turns go A B, B A, A B, B A, ...: A B B A A B B A ..., each build first as often as second (with
more than two, A B C, C B A, A B C, ...: the last of one turn is the first of the next). Without
--together the turns are the runs: run 1 A then B, run 2 B then A, and so on, five runs of each
build and case by default, so that the load of the machine (printed at the start, after each case
and at the end) falls on all of them alike. At the end, per case and build: the median and range
over the runs of both figures, and the ratio of the median to that of the first build given.

On a virtual machine shared with others the CPU time of the same work changes from one few seconds
to the next, by up to 1.7 times, also when the load average is near 0 (seen with the proxy held to
one CPU), and a run lasts half a minute or more: the medians of two builds of the same code then
differ by 10 to 25 %. With --together each run starts every proxy at once and the turns are the
requests: each request goes to all of them, one after the other, in the alternating order above (run
1 starts with A B, run 2 with B A, so that an odd number of requests evens out over pairs of runs; the
proxies start in the order of the run's first turn), so that they share every moment of the machine.
Each proxy's loop then idles while the others serve, which adds to the first figure (not comparable
with a run without the option) alike for all of them, since they idle through the same requests. The
second takes the idle share out at a rate measured outside the requests, which on a busy machine is
off by as much as the work of a 1 MB request (figures below 0 in case 1, and ratios of its medians
from 0.82 to 1.32 for the same program): it tells what share of the first is work, while builds are
compared by the first.

Two builds of the same code then agree far better than in runs taken in turn, but not always within a
few %. Seen here, in four runs of one program under two labels at load averages from 25 down to 0.05
(with 8, 16, 10 and 10 requests in case 3; the second run with only a few in cases 1 and 2, left out
here): the medians of the runs' ratios of CPU ms/MB were 0.96 to 1.07 in three of them, and 0.87 to
0.97 in every case of the fourth, at a load near 0; the table's ratio of the two builds' medians
(which may come from different runs) read 0.91 to 1.11. Within one run one proxy still read up to
35 % dearer than the other, so more runs (--runs) narrow it more than more requests do, and a
difference of less than some 10 % wants a second run of the script before it is believed.

A run of the script with two builds and --together takes about 25 minutes here: some 12, 5 and 6 for
cases 1, 2 and 3, whose requests take 356 ms, 575 ms and 3.3 s each at every load seen (set by the
proxy's loop, which sends a piece of up to 128 KB at a time, not by its CPU time).

Peer rows for case 1: when Debian's privoxy is installed, it runs as a filtering proxy on a loopback
port with a config written to a temporary folder (an s/foo/bar/g filter applied to every URL,
its log, errors only, to a file in that folder; no toggles or editing through the web, no other
action), measured the same way in the same turns: freshly started for each run, warmed by the same
WARM_UP requests as this proxy, and with the heap settings that this proxy makes for itself at
start-up (blocks of up to 32 MiB from the heap, freed ones kept there: HEAP_TUNABLES). With the C
library's defaults instead, privoxy's page buffers of a MB or more are mapped afresh for every
request, some 890 page faults each, which on a sandboxed machine cost it more than its filtering.
It runs twice per run: "privoxy 1 thread" with its single-threaded option, one connection at a time
on one thread as this proxy serves them (the fair peer), and "privoxy threaded" in its default mode,
a thread per connection. It passes the origin's head with changes of its own, so only its body is
compared. After the table, the ratio of the first build's medians to each peer's says how this proxy
compares (below 1: it takes less CPU per MB than the peer).

Not a test: it prints figures, and fails only when a tool is missing or a proxy does not start.
Needs nginx (scripts/packages.txt); privoxy is optional (apt-get install privoxy).
"""

import argparse
import math
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import benchbuilds  # noqa: E402
from benchbuilds import cpu_seconds, load  # noqa: E402
import origin  # noqa: E402
import proxyrun  # noqa: E402
import rewrite_burst  # noqa: E402

BUFFER_LIMIT = 33_554_432
MB = 1_000_000
CLIENT_TIMEOUT = 60
IDLE_SECONDS = 2.0
SETTLE_SECONDS = 0.5
START_TIMEOUT = 10
FOO_ITEM = {"szSearch": "foo", "szReplace": "bar"}
FOO_SPACING = 4096  # bytes from the start of one "foo" to the next in the download of case 3
PRIVOXY = "privoxy"
WARM_UP = 1  # requests to each proxy, peers included, before the counted ones
# The C library's heap settings that this proxy makes with mallopt at start-up (ProcessStartup in
# platform/Kernel.cpp), given to the peer through the library's tunables.
HEAP_TUNABLES = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=33554432"


def foo_page(size):
    """An HTML page of size bytes: paragraphs of words, a few per KB of which hold "foo" (foo, food,
    footer, a /foo/ link), the same every time."""
    rng = random.Random(27)
    words = ("the of and to in is that for it with as was on be by this are from at or an have not which "
             "page proxy text browser server reading window request colour library station morning "
             "number question however between during children government information").split()
    foos = ["foo", "food", "footer", "foobar", "<a href=\"/foo/index.html\">foo</a>"]
    parts = [b"<!DOCTYPE html>\n<html><head><title>A page of text</title></head><body>\n"]
    total = len(parts[0])
    while total < size:
        paragraph = " ".join(rng.choice(foos) if rng.random() < 0.02 else rng.choice(words)
                             for _ in range(rng.randint(40, 120)))
        parts.append(f"<p>{paragraph}.</p>\n".encode())
        total += len(parts[-1])
    end = b"</body></html>\n"
    return b"".join(parts)[:size - len(end)] + end


def cpu_ticks_seconds(pid):
    """utime + stime of the process (its threads, ended ones too) in seconds, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_rates(pids):
    """{pid: CPU seconds per second of the process while nothing is asked of it}: measured for
    IDLE_SECONDS after SETTLE_SECONDS in which the last request's ends (a closed connection, a thread of
    privoxy's that ends) are done."""
    time.sleep(SETTLE_SECONDS)
    start, cpu = time.monotonic(), {pid: cpu_seconds(pid) for pid in pids}
    time.sleep(IDLE_SECONDS)
    seconds = time.monotonic() - start
    return {pid: (cpu_seconds(pid) - cpu[pid]) / seconds for pid in pids}


def fetch(proxy_port, url):
    """One request over a connection of its own, read until the proxy closes it: (bytes, error name)."""
    pieces, error = [], None
    try:
        with socket.create_connection(("127.0.0.1", proxy_port), timeout=CLIENT_TIMEOUT) as s:
            s.sendall(f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\nConnection: close\r\n\r\n".encode())
            while piece := s.recv(1 << 20):
                pieces.append(piece)
    except OSError as e:
        error = type(e).__name__
    return b"".join(pieces), error


def body_only(data):
    """data with its head replaced by a plain one, so that classify judges the body alone (for a peer
    that sends other headers, or a Content-Length it may leave out)."""
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return data
    return head.split(b"\r\n", 1)[0] + b"\r\n\r\n" + body


class Vorn:
    """A build of the proxy, started fresh for each run with the items of the case."""

    def __init__(self, label, exe):
        self.label, self.exe = label, exe

    def start(self, items):
        port = proxyrun.free_port()
        cfg = proxyrun.config(port, items=items, verbosity=0, uRemoteSrvBfrLimit=BUFFER_LIMIT)
        proxy = proxyrun.Proxy(self.exe, cfg, output="output.txt")
        try:
            proxy.wait_output("Entering message loop", START_TIMEOUT)
        except AssertionError as e:
            proxy.stop()
            raise SystemExit(f"{self.label} did not start: {e}")
        return proxy.proc, port, proxy.stop

    @staticmethod
    def outcome(data, error, expected):
        return rewrite_burst.classify(data, error, expected)


PRIVOXY_FILTER = """FILTER: vorn-foo Replaces foo by bar in text pages
s/foo/bar/g
"""

PRIVOXY_ACTIONS = """{ +filter{vorn-foo} }
/
"""


class Privoxy:
    """Debian's privoxy as a filtering peer: a config, an action file and a filter file in a temporary
    folder, started fresh for each run (only for the foo -> bar case) with this proxy's heap settings;
    single-threaded (one connection at a time on its one thread) or in its default mode (a thread per
    connection)."""

    def __init__(self, single_threaded):
        self.single_threaded = single_threaded
        self.label = "privoxy 1 thread" if single_threaded else "privoxy threaded"

    def start(self, items):
        assert items == [FOO_ITEM]
        folder = tempfile.mkdtemp(prefix="vorn-privoxy-")
        port = proxyrun.free_port()
        with open(os.path.join(folder, "vorn.filter"), "w") as f:
            f.write(PRIVOXY_FILTER)
        with open(os.path.join(folder, "vorn.action"), "w") as f:
            f.write(PRIVOXY_ACTIONS)
        with open(os.path.join(folder, "config"), "w") as f:
            f.write(f"""confdir {folder}
logdir {folder}
# Non-fatal errors only (fatal ones are always logged); with --no-daemon to standard error.
debug 8192
actionsfile vorn.action
filterfile vorn.filter
listen-address 127.0.0.1:{port}
toggle 1
enable-remote-toggle 0
enable-remote-http-toggle 0
enable-edit-actions 0
enforce-blocks 0
accept-intercepted-requests 0
allow-cgi-request-crunching 0
# Filtering needs the whole page: room for it (in KB).
buffer-limit {BUFFER_LIMIT // 1024}
socket-timeout 60
single-threaded {1 if self.single_threaded else 0}
""")
        tunables = ":".join(filter(None, [os.environ.get("GLIBC_TUNABLES"), HEAP_TUNABLES]))
        with open(os.path.join(folder, "output.txt"), "wb") as out:
            proc = subprocess.Popen([PRIVOXY, "--no-daemon", os.path.join(folder, "config")], cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                    env=dict(os.environ, GLIBC_TUNABLES=tunables))
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if proc.poll() is not None or time.monotonic() > deadline:
                    proc.kill()
                    proc.wait()
                    with open(os.path.join(folder, "output.txt"), "rb") as f:
                        said = f.read()[-2000:]
                    shutil.rmtree(folder, ignore_errors=True)
                    raise SystemExit(f"privoxy did not start: {said!r}")
                time.sleep(0.05)

        def stop():
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            shutil.rmtree(folder, ignore_errors=True)

        return proc, port, stop

    @staticmethod
    def outcome(data, error, expected):
        return rewrite_burst.classify(body_only(data), error, expected)


def download(size):
    """A binary file of size bytes (random bytes, the same every time) with "foo" at the start of every
    FOO_SPACING bytes: served as application/octet-stream, it must pass unchanged although the foo -> bar
    item would find something to replace."""
    data = bytearray(random.Random(31).randbytes(size))
    for at in range(0, size - len(b"foo") + 1, FOO_SPACING):
        data[at:at + len(b"foo")] = b"foo"
    return bytes(data)


def in_turn(proxies, turn):
    """proxies in the order of turn number turn: as given for an even turn, reversed for an odd one, so
    that turns go A B, B A, A B, B A, ... and each of two proxies is first as often as second (A B C,
    C B A, ... for three)."""
    return list(proxies) if turn % 2 == 0 else list(reversed(proxies))


class Case:
    def __init__(self, number, title, items, page, expected, url, requests):
        self.number, self.title, self.items = number, title, items
        self.page, self.expected, self.url, self.requests = page, expected, url, requests


def one_run(proxies, case, first_turn):
    """A fresh process of each proxy (started in the order of in_turn of first_turn), WARM_UP requests to
    warm each up, the idle rates, case.requests counted requests to each (when there are several, taking
    turns in alternating order, in_turn of first_turn, first_turn + 1, ... for request 1, 2, ..., so that
    the machine's state falls on them alike, and so does the place in the turn), the idle rates again.
    Per proxy, in the order given: {"cpu": ms per MB, "less idle": ms per MB, "idle": ms per s, "wall":
    s per request, "counts": {outcome: n}, "ended": whether the process ended}."""
    launched = {}
    try:
        for i in in_turn(range(len(proxies)), first_turn):
            launched[i] = (proxies[i], *proxies[i].start(case.items))
        started = [launched[i] for i in range(len(proxies))]
        for n in range(WARM_UP):
            for proxy, _, port, _ in in_turn(started, first_turn + n):
                data, error = fetch(port, case.url)
                warm = proxy.outcome(data, error, case.expected)
                if warm != "whole":
                    print(f"  {proxy.label}: a warm-up request got {warm}", flush=True)
        pids = [proc.pid for _, proc, _, _ in started]
        idle_before = idle_rates(pids)
        counts = [{} for _ in started]
        received = [0] * len(started)
        waited = [0.0] * len(started)
        cpu_before = [cpu_ticks_seconds(pid) for pid in pids]
        start = time.monotonic()
        for n in range(case.requests):
            for i in in_turn(range(len(started)), first_turn + n):
                proxy, _, port, _ = started[i]
                asked = time.monotonic()
                data, error = fetch(port, case.url)
                waited[i] += time.monotonic() - asked
                received[i] += len(data)
                outcome = proxy.outcome(data, error, case.expected)
                counts[i][outcome] = counts[i].get(outcome, 0) + 1
        elapsed = time.monotonic() - start
        # An ended proxy stays a zombie, whose figures can be read, until its stop reaps it.
        cpu = [cpu_ticks_seconds(pid) - before for pid, before in zip(pids, cpu_before)]
        ended = [proc.poll() is not None for _, proc, _, _ in started]
        idle_after = idle_rates([pid for pid, gone in zip(pids, ended) if not gone])
    finally:
        for _, _, _, stop in launched.values():
            stop()
    results = []
    for i, pid in enumerate(pids):
        idle = idle_before[pid] if ended[i] else (idle_before[pid] + idle_after[pid]) / 2
        mb = max(received[i], 1) / MB
        results.append({"cpu": cpu[i] * 1000 / mb, "less idle": (cpu[i] - idle * elapsed) * 1000 / mb,
                        "idle": idle * 1000, "wall": waited[i] / case.requests, "counts": counts[i],
                        "ended": ended[i]})
    return results


def describe(counts):
    whole = counts.get("whole", 0)
    others = ", ".join(f"{n} {name}" for name, n in sorted(counts.items()) if name != "whole")
    return f"{whole} whole" + (f", failed: {others}" if others else ", 0 failed")


def spread(values):
    return f"{statistics.median(values):9.2f} {min(values):6.2f}-{max(values):<6.2f}"


def run_ratio(results, number, label, base_label, key):
    """The median over the runs of label's figure key ("cpu" or "less idle") in case number over
    base_label's in the same run; NaN when base_label's is never above 0 (a "less idle" figure can
    fall below 0 when the idle rate measured around the requests exceeds the one during them)."""
    ratios = [ours[key] / base[key] for ours, base in zip(results[(number, label)], results[(number, base_label)])
              if base[key] > 0]
    return statistics.median(ratios) if ratios else float("nan")


def median_ratio(results, number, label, base_label, key):
    """The median of the figure key ("cpu" or "less idle") of label in case number over that of
    base_label."""
    base = statistics.median(r[key] for r in results[(number, base_label)])
    ours = statistics.median(r[key] for r in results[(number, label)])
    return ours / base if base > 0 else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="+", help="[LABEL=]path to a vorn-proxy program")
    parser.add_argument("--runs", type=int, default=5, help="runs of each case per build")
    parser.add_argument("--requests-1", type=int, default=200, help="counted requests per run of case 1")
    parser.add_argument("--requests-2", type=int, default=50, help="counted requests per run of case 2")
    parser.add_argument("--requests-3", type=int, default=10, help="counted requests per run of case 3")
    parser.add_argument("--no-privoxy", action="store_true", help="leave out the privoxy rows")
    parser.add_argument("--together", action="store_true",
                        help="each run starts every proxy at once and sends the requests to them in turn")
    args = parser.parse_args()
    builds = [Vorn(label, path) for label, path in benchbuilds.parse(args.builds)]
    benchbuilds.require("/usr/sbin/nginx")
    peers = []
    if not args.no_privoxy:
        if shutil.which(PRIVOXY):
            peers += [Privoxy(single_threaded=True), Privoxy(single_threaded=False)]
        else:
            print("privoxy is not installed: its rows are left out (apt-get install privoxy adds them)")

    nginx = origin.Nginx()
    try:
        page1 = foo_page(1 * MB)
        page2 = rewrite_burst.page(3 * MB)
        nginx.put("foo.html", page1)
        nginx.put("burst.html", page2)
        page3 = download(20 * MB)
        nginx.put("download.bin", page3)
        cases = [
            Case(1, f"1 MB page, foo -> bar ({page1.count(b'foo')} matches)", [FOO_ITEM], page1,
                 page1.replace(b"foo", b"bar"), nginx.url("/foo.html"), args.requests_1),
            Case(2, f"3 MB page, the {len(rewrite_burst.ITEMS)} items of rewrite_burst.py",
                 [item for item, _ in rewrite_burst.ITEMS], page2, rewrite_burst.rewritten(page2),
                 nginx.url("/burst.html"), args.requests_2),
            Case(3, f"20 MB download, application/octet-stream, foo -> bar not applied "
                 f"({page3.count(b'foo')} matches left)", [FOO_ITEM], page3, page3, nginx.url("/download.bin"),
                 args.requests_3),
        ]
        print(f"start: {load()}, {os.cpu_count()} cores; {args.runs} runs per build and case", flush=True)
        results = {}
        for case in cases:
            print(f"case {case.number}: {case.title}, {case.requests} requests per run", flush=True)
            rows = builds + (peers if case.number == 1 else [])
            for run in range(1, args.runs + 1):
                turn = run - 1
                groups = [rows] if args.together else [[proxy] for proxy in in_turn(rows, turn)]
                for group in groups:
                    for proxy, result in zip(group, one_run(group, case, turn)):
                        results.setdefault((case.number, proxy.label), []).append(result)
                        print(f"  run {run} {proxy.label}: {result['cpu']:.2f} CPU ms per MB, "
                              f"{result['less idle']:.2f} less idle ({result['idle']:.1f} ms/s); "
                              f"{result['wall'] * 1000:.0f} ms per request; {describe(result['counts'])}"
                              + ("; THE PROXY ENDED during the run" if result["ended"] else ""), flush=True)
            print(f"  case {case.number} done, {load()}", flush=True)
        print(f"end: {load()}\n")

        print("CPU ms per MB delivered: median and range over the runs, ratio of the medians to the first "
              "build's;\nthe idle rate in CPU ms per s, and the time per request: medians.")
        width = max(len(label) for label in ["proxy"] + [p.label for p in builds + peers]) + 2
        print(f"{'case':<5}{'proxy':<{width}}{'CPU ms/MB':>9} {'range':<13}{'ratio':>6}   "
              f"{'less idle':>9} {'range':<13}{'ratio':>6}  {'idle':>5}  {'ms/request':>10}  failed")
        for case in cases:
            rows = builds + (peers if case.number == 1 else [])
            for proxy in rows:
                runs = results[(case.number, proxy.label)]
                line = f"{case.number:<5}{proxy.label:<{width}}"
                for key in ("cpu", "less idle"):
                    ratio = median_ratio(results, case.number, proxy.label, builds[0].label, key)
                    line += f"{spread([r[key] for r in runs])}{ratio:6.2f}   "
                failed = sum(n for r in runs for name, n in r["counts"].items() if name != "whole")
                line += (f"{statistics.median(r['idle'] for r in runs):5.1f}  "
                         f"{statistics.median(r['wall'] for r in runs) * 1000:10.0f}  {failed:6d}")
                if any(r["ended"] for r in runs):
                    line += f"  (ended in {sum(r['ended'] for r in runs)} runs)"
                print(line)
        first = builds[0].label
        for peer in peers:
            ratios = []
            for key in ("cpu", "less idle"):
                ours = statistics.median(r[key] for r in results[(1, first)])
                theirs = statistics.median(r[key] for r in results[(1, peer.label)])
                ratios.append(f"{ours / theirs:.2f}x" if theirs > 0 else "n/a")
            print(f"case 1: {first} is {ratios[0]} {peer.label} in CPU ms/MB, {ratios[1]} less idle")
        for build in builds[1:]:
            dearest = []
            for key, name in (("cpu", "in CPU ms/MB"), ("less idle", "less idle")):
                ratios = {case.number: run_ratio(results, case.number, build.label, first, key) for case in cases}
                number = max(ratios, key=lambda n: -math.inf if math.isnan(ratios[n]) else ratios[n])
                dearest.append(f"case {number}, {ratios[number]:.2f}x {first} {name}")
            print(f"dearest case for {build.label} (medians of the runs' ratios): " + "; ".join(dearest))
    finally:
        nginx.stop()


if __name__ == "__main__":
    main()
