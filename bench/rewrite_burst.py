#!/usr/bin/env python3
"""Delivery under a burst of rewriting, for one or more builds of the proxy in one run.

    bench/rewrite_burst.py [--runs N] [--clients N] [--page-mb N] [LABEL=]path/to/vorn-proxy ...

Give two builds to compare them on the same machine at the same time, for example one of an earlier
commit built in a scratch checkout outside the repository:

    git worktree add /tmp/vorn-before <commit> && (cd /tmp/vorn-before && ./scripts/build)
    bench/rewrite_burst.py before=/tmp/vorn-before/build/app/vorn-proxy after=build/app/vorn-proxy
    git worktree remove --force /tmp/vorn-before

Each run starts a fresh proxy (uRemoteSrvBfrLimit 5000000, the other settings at their defaults, eight
rewriting items of the kind a user writes: literal and regular expressions, each of which matches in
the page many times). 100 clients (raw sockets) ask at once for the same 3 MB HTML page from nginx on
loopback, which sends every head at once; 0.3 s later one small request (1 KB, not text, so not
rewritten) is made. The rewritten page that every client must receive is computed here, with Python's
own search and replace doing what each item does. The builds take turns, A, B, A, B, ..., five runs
each by default, so that the load of the machine (printed at the start and the end) falls on all of
them alike.

Per run it prints how many of the clients received the rewritten page whole, byte for byte; how many
got "504 Gateway Timeout", a bare close (not one byte), a cut body (a 200 whose body is shorter than its
Content-Length or than the rewritten page), another status, or a body of that length with other
bytes; the longest wait of a client; and the small request's latency and outcome. At the end, per
build, the sums over the runs.

Not a test: it prints figures, and fails only when a tool is missing or a proxy does not start.
Needs nginx (scripts/packages.txt).
"""

import argparse
import os
import re
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

import benchbuilds  # noqa: E402
from benchbuilds import load  # noqa: E402
import origin  # noqa: E402
import proxyrun  # noqa: E402

BUFFER_LIMIT = 5_000_000
SMALL_SIZE = 1024
SMALL_DELAY = 0.3  # seconds after the burst started
CLIENT_TIMEOUT = 120

# What a user might write to clean up and adjust pages: spelling, a title mark, ads and trackers out.
# Each item with what it does, in Python's terms: (bytes searched, replacement, re flags), the flags
# None for a literal item.
ITEMS = [
    ({"szSearch": "colour", "szReplace": "color"}, (b"colour", b"color", None)),
    ({"szSearch": "centre", "szReplace": "center"}, (b"centre", b"center", None)),
    ({"szSearch": "<div class=\"ad\">", "szReplace": "<div class=\"ad\" hidden>"},
     (b'<div class="ad">', b'<div class="ad" hidden>', None)),
    ({"szSearch": "/<title>(.*?)</title>/is", "szReplace": "<title>[proxied] \\1</title>"},
     (rb"<title>(.*?)</title>", rb"<title>[proxied] \1</title>", re.I | re.S)),
    ({"szSearch": "/<script[^>]*>.*?</script>/s", "szReplace": ""}, (rb"<script[^>]*>.*?</script>", b"", re.S)),
    ({"szSearch": "/(\\d+) comments/", "szReplace": "\\1 replies"}, (rb"(\d+) comments", rb"\1 replies", 0)),
    ({"szSearch": "/\\bjavascript\\b/i", "szReplace": "JS"}, (rb"\bjavascript\b", b"JS", re.I)),
    ({"szSearch": "/ style=\"[^\"]*\"/", "szReplace": ""}, (rb' style="[^"]*"', b"", 0)),
]


def rewritten(text):
    """text as the items leave it, one after the other (every group they refer to matches some text)."""
    for _, (search, replace, flags) in ITEMS:
        text = text.replace(search, replace) if flags is None else re.sub(search, replace, text, flags=flags)
    return text


def page(size):
    """An HTML page of size bytes in which every item finds something in each block."""
    blocks = []
    number = total = 0
    while total < size:
        number += 1
        blocks.append((
            f"<section><h2>Part {number}</h2>\n"
            f"<p style=\"color: grey\">The colour of the centre panel changed in part {number}; "
            f"{number % 97} comments so far. Enable JavaScript for more.</p>\n"
            f"<div class=\"ad\"><script src=\"ads.js\">track({number});</script>an advert</div>\n"
            f"<p>Some plain text to read through, with a javascript: link and nothing else.</p></section>\n"
        ).encode())
        total += len(blocks[-1])
    body = b"<html><head><title>A long page</title></head><body>\n" + b"".join(blocks)
    return body[:size - len(b"</body></html>\n")] + b"</body></html>\n"


class Client(threading.Thread):
    """One raw client: once go is set, it asks for url through the proxy and reads until the proxy
    closes the connection. Keeps the bytes and when the last one came."""

    def __init__(self, proxy_port, url, go):
        super().__init__(daemon=True)
        self.proxy_port, self.url, self.go = proxy_port, url, go
        self.data = b""
        self.error = None
        self.started = self.ended = None

    def run(self):
        self.go.wait()
        self.started = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", self.proxy_port), timeout=CLIENT_TIMEOUT) as s:
                s.sendall(f"GET {self.url} HTTP/1.1\r\nHost: {self.url.split('/')[2]}\r\n\r\n".encode())
                pieces = []
                while True:
                    piece = s.recv(1 << 20)
                    if not piece:
                        break
                    pieces.append(piece)
                self.data = b"".join(pieces)
        except OSError as e:
            self.error = type(e).__name__
        self.ended = time.monotonic()

    def seconds(self):
        return self.ended - self.started


def classify(data, error, expected):
    """What a client received, as one of the outcome names (see the docstring)."""
    if not data:
        return "bare close" if error in (None, "ConnectionResetError") else f"error {error}"
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return "cut body"
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    status = parts[1] if len(parts) > 1 else "?"
    if status == "504":
        return "504"
    if status != "200":
        return f"status {status}"
    length = None
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    if (length is not None and len(body) < length) or len(body) < len(expected):
        return "cut body"
    return "whole" if body == expected else "other bytes"


OUTCOMES = ["whole", "504", "bare close", "cut body"]


def start_proxy(exe):
    port = proxyrun.free_port()
    cfg = proxyrun.config(port, items=[item for item, _ in ITEMS], verbosity=0, uRemoteSrvBfrLimit=BUFFER_LIMIT)
    proxy = proxyrun.Proxy(exe, cfg)
    proxy.read_start()
    # The proxy prints a few lines per request; drain them so its pipe never fills.
    threading.Thread(target=lambda: [None for _ in iter(proxy.lines.get, None)], daemon=True).start()
    return proxy, port


def one_run(exe, nginx, clients):
    """A fresh proxy and the burst with the small request beside it."""
    proxy, port = start_proxy(exe)
    try:
        go = threading.Event()
        burst = [Client(port, nginx.url(f"/page.html?client={i}"), go) for i in range(clients)]
        small = Client(port, nginx.url("/small.bin"), threading.Event())
        for client in burst:
            client.start()
        go.set()
        time.sleep(SMALL_DELAY)
        small.go.set()
        small.start()
        for client in burst + [small]:
            client.join(CLIENT_TIMEOUT + 10)
        counts = {}
        for client in burst:
            outcome = classify(client.data, client.error, nginx.expected)
            counts[outcome] = counts.get(outcome, 0) + 1
        return {"counts": counts, "longest": max(c.seconds() for c in burst),
                "small": (small.seconds() * 1000, classify(small.data, small.error, nginx.small))}
    finally:
        proxy.stop()


def describe(counts):
    """The counts of the four main outcomes, then those of any other that occurred."""
    names = OUTCOMES + sorted(name for name in counts if name not in OUTCOMES)
    return ", ".join(f"{counts.get(name, 0)} {name}" for name in names)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="+", help="[LABEL=]path to a vorn-proxy program")
    parser.add_argument("--runs", type=int, default=5, help="runs per build")
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--page-mb", type=float, default=3.0)
    args = parser.parse_args()
    builds = benchbuilds.parse(args.builds)
    benchbuilds.require("/usr/sbin/nginx")

    text = page(int(args.page_mb * 1_000_000))
    nginx = origin.Nginx()
    try:
        nginx.put("page.html", text)
        nginx.expected = rewritten(text)
        nginx.small = bytes(range(256)) * (SMALL_SIZE // 256)
        nginx.put("small.bin", nginx.small)
        print(f"start: {load()}, {os.cpu_count()} cores; {args.clients} clients, a page of {len(text)} bytes, "
              f"{len(ITEMS)} items", flush=True)
        totals = {label: {} for label, _ in builds}
        smalls = {label: [] for label, _ in builds}
        for run in range(1, args.runs + 1):
            for label, path in builds:
                result = one_run(path, nginx, args.clients)
                for name, count in result["counts"].items():
                    totals[label][name] = totals[label].get(name, 0) + count
                ms, outcome = result["small"]
                smalls[label].append((ms, outcome))
                print(f"run {run} {label}: {describe(result['counts'])}; longest wait {result['longest']:.1f} s; "
                      f"small request {ms:.0f} ms, {outcome}", flush=True)
        print(f"end: {load()}\n")
        print(f"Sums over {args.runs} runs of {args.clients} clients; the small request's latency in ms.")
        for label, _ in builds:
            small_ms = sorted(ms for ms, _ in smalls[label])
            small_lost = sum(outcome != "whole" for _, outcome in smalls[label])
            print(f"{label}: {describe(totals[label])}; small request median {small_ms[len(small_ms) // 2]:.0f}, "
                  f"max {small_ms[-1]:.0f}, {small_lost} not whole")
    finally:
        nginx.stop()


if __name__ == "__main__":
    main()
