#!/usr/bin/env python3
"""Fairness and cost of the proxy's main loop, for one or more builds of the proxy in one run.

    bench/loop_bench.py [--reps N] [--download-mb N] [--only quiet,...] [LABEL=]path/to/vorn-proxy ...

Give two builds to compare them on the same machine at the same time, for example one of an earlier
commit built in a scratch checkout outside the repository:

    git worktree add /tmp/vorn-before <commit> && (cd /tmp/vorn-before && ./scripts/build)
    bench/loop_bench.py before=/tmp/vorn-before/build/app/vorn-proxy after=build/app/vorn-proxy
    git worktree remove --force /tmp/vorn-before

Every scenario runs each build in turn, A, B, A, B, ..., so the load of the machine (printed at the
start, after each scenario and at the end) falls on all of them alike. Each run starts a fresh proxy.

Scenarios (a "small request" is a 1 KB page with a length from nginx, fetched with curl):
- quiet: small requests with nothing else going on;
- download: small requests while one client fetches 200 MB without a length from an origin that sends
  at full speed, first while the proxy reads the body from the origin, then while it sends it on (the
  proxy buffers a whole response, so the buffer limit is raised to hold it); also the two rates;
- streaming client: small requests beside a client that keeps sending bytes after its request;
- burst: one small request right after 1000 connections were opened and kept idle, and one right
  after 1000 connections were opened and closed at once;
- cost: the proxy's CPU time per MB (process CPU from /proc) over 30 sequential 1 MB text responses
  with one literal rewriting item, less the idle loop's share measured for a second before, and the
  proxy's system calls and page faults per MB (counted with perf, when it may attach);
- memory: the proxy's resident size (RSS, from /proc) before a burst of 50 concurrent 3 MB text
  responses with that item, the highest seen during it (sampled every 20 ms), and 10 s after it;
- hosts: a small request at once after start-up, and one after the hosts file changed, with a
  hosts file of 6 million lines (the proxy runs in a mount namespace of its own with that file
  mounted over /etc/hosts: needs root and unshare; skipped otherwise).

Not a test: it prints figures, and fails only when a tool is missing or a proxy does not start.
Needs curl and nginx (scripts/packages.txt); perf is optional.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import benchbuilds  # noqa: E402
from benchbuilds import cpu_seconds, load  # noqa: E402
import origin  # noqa: E402
import proxyrun  # noqa: E402

BUFFER_LIMIT = 250_000_000  # holds the whole download
SMALL_SIZE = 1024
TEXT_SIZE = 1024 * 1024
TEXT_COUNT = 30
ITEM = {"szSearch": "colour", "szReplace": "color"}
BURST = 1000
MEMORY_SIZE = 3 * 1024 * 1024
MEMORY_BURST = 50
HOSTS_LINES = 6_000_000


def page(size):
    """A text page of size bytes in which the rewriting item finds one word per line."""
    line = b"<p>A <b>colour</b> line of text for the rewriting items to work on.</p>\n"
    return (line * (size // len(line) + 1))[:size]


class Download:
    """The pieces of a close-delimited body of size bytes for origin.Reply, sent as fast as the
    connection takes them; sent is set once the last piece went out."""

    def __init__(self, size):
        self.size = size
        self.sent = threading.Event()

    def __iter__(self):
        yield b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", 0
        block = b"x" * (1 << 20)
        for start in range(0, self.size, len(block)):
            yield block[:min(len(block), self.size - start)], 0
        self.sent.set()


def scripted_origin(download_bytes=0):
    """An origin on loopback with a /big body of download_bytes (a Download) and a /hold body of 20
    bytes with a length, sent one every half second."""
    server = origin.ScriptedOrigin()
    server.download = Download(download_bytes)
    server.replies["/big"] = origin.Reply(server.download)
    head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n"
    server.replies["/hold"] = origin.Reply([(head, 0)] + [(b"h", 0.5)] * 20)
    return server


class Fetch(threading.Thread):
    """One client fetching url through the proxy and counting the bytes; stop() ends it early."""

    def __init__(self, proxy_port, url):
        super().__init__(daemon=True)
        self.proxy_port, self.url = proxy_port, url
        self.received = 0
        self.first_byte = None
        self.end = None
        self._halt = threading.Event()

    def run(self):
        with socket.create_connection(("127.0.0.1", self.proxy_port)) as s:
            s.sendall(f"GET {self.url} HTTP/1.1\r\nHost: {self.url.split('/')[2]}\r\n\r\n".encode())
            s.settimeout(0.2)
            while not self._halt.is_set():
                try:
                    data = s.recv(1 << 20)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                if self.first_byte is None:
                    self.first_byte = time.monotonic()
                self.received += len(data)
        self.end = time.monotonic()

    def stop(self):
        self._halt.set()
        self.join(timeout=10)


class Lost:
    """A small request that got no whole answer: after how long, and what came instead."""

    def __init__(self, ms, what):
        self.ms, self.what = ms, what


def small(port, url):
    """The latency of one small request in ms, or a Lost."""
    start = time.monotonic()
    got = proxyrun.curl(port, url, timeout=30)
    if got is None or got.code != 200 or len(got.body) != SMALL_SIZE:
        what = "no response" if got is None else f"status {got.code}, {len(got.body)} bytes"
        return Lost((time.monotonic() - start) * 1000, what)
    return got.seconds * 1000


def resident_mb(pid):
    return proxyrun.resident_bytes(pid) / 1e6


def start_proxy(exe, items=()):
    port = proxyrun.free_port()
    proxy = proxyrun.Proxy(exe, proxyrun.config(port, items=items, verbosity=0, uRemoteSrvBfrLimit=BUFFER_LIMIT))
    proxy.read_start()
    # The proxy prints a few lines per request; drain them so its pipe never fills.
    threading.Thread(target=lambda: [None for _ in iter(lambda: proxy.lines.get(), None)], daemon=True).start()
    return proxy, port


def scenario_quiet(exe, ctx):
    proxy, port = start_proxy(exe)
    try:
        small(port, ctx["small"])  # the first request pays for the process's warm-up
        times = [small(port, ctx["small"]) for _ in range(10)]
    finally:
        proxy.stop()
    return {"quiet": times}


def scenario_download(exe, ctx):
    scripted = scripted_origin(ctx["download_bytes"])
    proxy, port = start_proxy(exe)
    try:
        small(port, ctx["small"])
        download = Fetch(port, scripted.url("/big"))
        start = time.monotonic()
        download.start()
        reading, sending = [], []
        # While the proxy reads from the origin, then while it sends on (at most 6 s of the latter).
        while not scripted.download.sent.is_set() and time.monotonic() - start < 120:
            reading.append(small(port, ctx["small"]))
            time.sleep(0.05)
        read_end = time.monotonic()
        while download.is_alive() and time.monotonic() - read_end < 6:
            sending.append(small(port, ctx["small"]))
            time.sleep(0.05)
        download.stop()
        mb = ctx["download_bytes"] / 1e6
        result = {"download: reading": reading, "download: sending": sending,
                  "proxy reads, MB/s": [mb / (read_end - start)]}
        if download.first_byte is not None:
            sent_for = (download.end - download.first_byte)
            if sent_for > 0:
                result["proxy sends, MB/s"] = [download.received / 1e6 / sent_for]
        return result
    finally:
        proxy.stop()
        scripted.stop()


def scenario_streaming(exe, ctx):
    scripted = scripted_origin()
    proxy, port = start_proxy(exe)
    try:
        small(port, ctx["small"])
        streamer = proxyrun.Streamer(port, scripted.url("/hold"))
        streamer.start()
        time.sleep(0.3)
        times = []
        start = time.monotonic()
        while time.monotonic() - start < 5:
            times.append(small(port, ctx["small"]))
            time.sleep(0.05)
        streamer.stop()
        return {"beside a streaming client": times,
                "streamed by the client, MB/s": [streamer.sent / 1e6 / (time.monotonic() - start)]}
    finally:
        proxy.stop()
        scripted.stop()


def scenario_burst(exe, ctx):
    proxy, port = start_proxy(exe)
    result = {}
    try:
        small(port, ctx["small"])
        held = []
        for _ in range(BURST):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            held.append(s)
        result[f"after {BURST} idle connections"] = [small(port, ctx["small"])]
        for s in held:
            s.close()
        time.sleep(3)  # the proxy's idle check lets the closed ones go
        for _ in range(BURST):
            with socket.create_connection(("127.0.0.1", port)):
                pass
        result[f"after {BURST} connect-and-close"] = [small(port, ctx["small"])]
    finally:
        proxy.stop()
    return result


PERF_EVENTS = {"raw_syscalls:sys_enter": "system calls per MB", "page-faults": "page faults per MB"}


def start_counting(pid):
    """perf counting the process's system calls and page faults; None when perf cannot attach."""
    out = tempfile.NamedTemporaryFile(prefix="vorn-perf-", suffix=".txt", delete=False)
    out.close()
    try:
        perf = subprocess.Popen(["perf", "stat", "-x", ",", "-e", ",".join(PERF_EVENTS), "-p", str(pid),
                                 "-o", out.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        os.unlink(out.name)
        return None
    time.sleep(0.5)
    if perf.poll() is not None:
        os.unlink(out.name)
        return None
    return perf, out.name


def stop_counting(handle):
    """{event: count} of what perf counted."""
    perf, path = handle
    perf.send_signal(2)
    perf.wait(timeout=10)
    counts = {}
    try:
        with open(path) as f:
            for line in f:
                fields = line.split(",")
                if len(fields) > 2 and fields[2] in PERF_EVENTS and fields[0].strip().isdigit():
                    counts[fields[2]] = int(fields[0])
    finally:
        os.unlink(path)
    return counts


def scenario_cost(exe, ctx):
    proxy, port = start_proxy(exe, [ITEM])
    try:
        small(port, ctx["text"].replace("/t.html", "/s.html"))
        idle_start, idle_cpu = time.monotonic(), cpu_seconds(proxy.proc.pid)
        time.sleep(1.0)
        idle_rate = (cpu_seconds(proxy.proc.pid) - idle_cpu) / (time.monotonic() - idle_start)
        perf = start_counting(proxy.proc.pid)
        cpu_before, start = cpu_seconds(proxy.proc.pid), time.monotonic()
        for _ in range(TEXT_COUNT):
            got = proxyrun.curl(port, ctx["text"], timeout=60)
            if got is None or got.code != 200 or len(got.body) < TEXT_SIZE * 0.9:
                raise SystemExit("a 1 MB text response did not come through the proxy")
        elapsed = time.monotonic() - start
        cpu = cpu_seconds(proxy.proc.pid) - cpu_before
        counts = stop_counting(perf) if perf else {}
        mb = TEXT_COUNT * TEXT_SIZE / 1e6
        result = {"CPU ms per MB": [(cpu - idle_rate * elapsed) * 1000 / mb],
                  "CPU ms per MB, idle loop included": [cpu * 1000 / mb],
                  "1 MB response, ms": [elapsed * 1000 / TEXT_COUNT]}
        for event, count in counts.items():
            result[PERF_EVENTS[event]] = [count / mb]
        return result
    finally:
        proxy.stop()


def scenario_memory(exe, ctx):
    proxy, port = start_proxy(exe, [ITEM])
    try:
        small(port, ctx["small"])
        time.sleep(1.5)
        before = resident_mb(proxy.proc.pid)
        got, peak = proxyrun.peak_resident_while(
            proxy.proc.pid, lambda: proxyrun.curl_together(port, ctx["memory"], MEMORY_BURST, timeout=120))
        if any(g is None or g.code != 200 or len(g.body) < MEMORY_SIZE * 0.9 for g in got):
            raise SystemExit("a 3 MB text response did not come through the proxy")
        time.sleep(10)
        return {f"RSS before {MEMORY_BURST} x 3 MB, MB": [before], "RSS at the burst's peak, MB": [peak / 1e6],
                "RSS 10 s after the burst, MB": [resident_mb(proxy.proc.pid)]}
    finally:
        proxy.stop()


def hosts_file(ctx):
    """A hosts file of HOSTS_LINES lines, most of them blocking a name, as large lists do; made once
    per run in the run's scratch folder."""
    path = os.path.join(ctx["scratch"], "hosts")
    if not os.path.exists(path):
        with open(path + ".new", "w") as f:
            f.write("127.0.0.1 localhost\n")
            for start in range(0, HOSTS_LINES - 1, 100_000):
                end = min(start + 100_000, HOSTS_LINES - 1)
                f.write("".join(f"0.0.0.0 blocked-{n}.example\n" for n in range(start, end)))
        os.replace(path + ".new", path)
    return path


def scenario_hosts(exe, ctx):
    hosts = hosts_file(ctx)
    # The proxy in a mount namespace of its own, with the big file over /etc/hosts there only.
    wrapper = tempfile.NamedTemporaryFile("w", prefix="vorn-hosts-run-", suffix=".sh", delete=False)
    wrapper.write("#!/bin/sh\n"
                  f"exec unshare -m sh -c 'mount --bind \"$0\" /etc/hosts && exec \"$1\"' \"{hosts}\" \"{exe}\"\n")
    wrapper.close()
    os.chmod(wrapper.name, 0o755)
    try:
        proxy, port = start_proxy(wrapper.name)
    except AssertionError:
        print("  hosts: the proxy does not start in a mount namespace of its own (needs root and unshare)")
        os.unlink(wrapper.name)
        return {}
    try:
        first = small(port, ctx["small"])
        second = small(port, ctx["small"])
        time.sleep(2)  # the new file is looked at by the next connection after a second
        with open(hosts, "a") as f:
            f.write(f"0.0.0.0 changed-{time.monotonic_ns()}.example\n")
        changed = small(port, ctx["small"])
        return {"hosts: first request, ms": [first], "hosts: second request, ms": [second],
                "hosts: first request after a change, ms": [changed]}
    finally:
        proxy.stop()
        os.unlink(wrapper.name)


def summary(values):
    good = [v for v in values if isinstance(v, (int, float))]
    lost = [v for v in values if isinstance(v, Lost)]
    text = ""
    if good:
        text = f"{statistics.median(good):8.1f}" if len(good) == 1 else \
            f"{statistics.median(good):8.1f} (max {max(good):.1f}, n {len(good)})"
    if lost:
        whats = sorted({v.what for v in lost})
        text += (", " if text else "") + f"{len(lost)} lost after up to {max(v.ms for v in lost):.0f} ({'; '.join(whats)})"
    return text or "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="+", help="[LABEL=]path to a vorn-proxy program")
    parser.add_argument("--reps", type=int, default=2, help="runs of each scenario per build")
    parser.add_argument("--download-mb", type=int, default=200)
    parser.add_argument("--only", help="comma-separated scenarios: quiet,download,streaming,burst,cost,memory,hosts")
    args = parser.parse_args()
    builds = benchbuilds.parse(args.builds)
    benchbuilds.require("curl", "/usr/sbin/nginx")

    scenarios = {"quiet": scenario_quiet, "download": scenario_download, "streaming": scenario_streaming,
                 "burst": scenario_burst, "cost": scenario_cost, "memory": scenario_memory, "hosts": scenario_hosts}
    chosen = args.only.split(",") if args.only else list(scenarios)
    nginx = origin.Nginx()
    scratch = tempfile.mkdtemp(prefix="vorn-bench-")
    try:
        nginx.put("s.html", page(SMALL_SIZE))
        nginx.put("t.html", page(TEXT_SIZE))
        nginx.put("m.html", page(MEMORY_SIZE))
        ctx = {"small": nginx.url("/s.html"), "text": nginx.url("/t.html"), "memory": nginx.url("/m.html"),
               "scratch": scratch,
               "download_bytes": args.download_mb * 1_000_000}
        print(f"start: {load()}, {os.cpu_count()} cores", flush=True)
        results = {label: {} for label, _ in builds}
        order = []
        for name in chosen:
            for _ in range(args.reps):
                for label, path in builds:
                    for key, values in scenarios[name](path, ctx).items():
                        if key not in order:
                            order.append(key)
                        results[label].setdefault(key, []).extend(values)
            print(f"  {name} done, {load()}", flush=True)
        print(f"end: {load()}\n")
        print("Latencies in ms of small requests (median, max, count); rates in MB/s.")
        width = max(len(k) for k in order) + 2
        print(" " * width + "".join(f"{label[-40:]:>44}" for label, _ in builds))
        for key in order:
            print(f"{key:<{width}}" + "".join(f"{summary(results[label].get(key, [])):>44}" for label, _ in builds))
    finally:
        nginx.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
