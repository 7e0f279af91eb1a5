#!/usr/bin/env python3
"""What clients that are still sending when they are answered get, for one or more builds of the proxy
in one run, from the peer's side.

    bench/still_sending.py [--runs N] [--skip-wait] [LABEL=]path/to/vorn-proxy ...

For example, an earlier commit built in a scratch checkout outside the repository against this one:

    git worktree add /tmp/vorn-before <commit> && (cd /tmp/vorn-before && ./scripts/build)
    bench/still_sending.py before=/tmp/vorn-before/build/app/vorn-proxy after=build/app/vorn-proxy

Rows (each client through a proxy of its own build, with the default settings but a port; the rows of
one run go to every build in turn, A B, B A, ..., so that the load of the machine falls on all alike):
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
"""

import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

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

    def start(self):
        self.proxy = proxyrun.Proxy(self.exe, proxyrun.config(self.port), output="console.txt")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-wait", action="store_true")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    builds = []
    for i, spec in enumerate(args.builds):
        label, _, exe = spec.rpartition("=")
        builds.append(Build(label or f"build {i + 1}", exe))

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
        for run in range(args.runs):
            order = builds if run % 2 == 0 else builds[::-1]
            for name, row in rows:
                for b in order:
                    results[(name, b.label)][row(b)] += 1
        for b in builds:
            b.stop()
        once = [("SIGTERM while a client is still sending", stop_during_wait)]
        if not args.skip_wait:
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

    print(f"| row | {' | '.join(b.label for b in builds)} |")
    print(f"|---|{'---|' * len(builds)}")
    for name, _ in rows:
        cells = []
        for b in builds:
            counter = results[(name, b.label)]
            cells.append("; ".join(f"{what} ({n}/{sum(counter.values())})" if sum(counter.values()) > 1 else what
                                   for what, n in counter.most_common()))
        print(f"| {name} | {' | '.join(cells)} |")


if __name__ == "__main__":
    main()
