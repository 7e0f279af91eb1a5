#!/usr/bin/env python3
"""Load test of the whole proxy: wrk and curl through the built program against a private nginx.

    bench/proxy_wrk.py [path/to/vorn-proxy] [--seconds N]

For text bodies of 1 KB, 100 KB and 300 KB, without and with rewriting items, it runs wrk at 1 and 16
connections (absolute-form request targets through a small Lua script, as a browser sends them to a
proxy) and reports requests per second, latency p50 and p99, the proxy's CPU time per request (less
the share of the idle loop, measured for a second before each row) and its peak resident memory.
Each row runs a fresh proxy, so the peak belongs to that row; the buffer limit is 400000 bytes, since
the largest page is above the default. Before that, sequential curl requests give the latency of one
request against the design's floor: a reader polls its connection every 100 ms and the main loop
sleeps 16 ms per pass, so a response with a known length should arrive within two reader polls and
two passes (about 240 ms).

Needs wrk, curl and nginx (scripts/packages.txt). Not a test: it prints figures and fails only when
a tool is missing or the proxy does not answer.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from benchbuilds import cpu_seconds  # noqa: E402
import origin  # noqa: E402
import proxyrun  # noqa: E402

SIZES = [("1 KB", 1024), ("100 KB", 100 * 1024), ("300 KB", 300 * 1024)]
ITEMS = [
    {"szSearch": "colour", "szReplace": "color"},
    {"szSearch": "/<b>(\\w+)</b>/", "szReplace": "<strong>\\1</strong>"},
    {"eType": "ET_Condition", "szSearch": "/\\.html$/", "szSearchIn": "ESF_OriginalURL",
     "items": [{"szSearch": "<body>", "szReplace": "<body><p>proxied</p>", "uReplaceLimit": 1}]},
]
BUFFER_LIMIT = 400000
FLOOR_MS = 2 * 100 + 2 * 16 + 8  # two reader polls, two passes, and loopback slack: about 240 ms


def page(size):
    """An HTML page of about size bytes that every item finds something in."""
    line = b"<p>A <b>colour</b> line of text for the rewriting items to work on.</p>\n"
    body = line * (size // len(line) + 1)
    return b"<html><head><title>bench</title></head><body>\n" + body[:size - 60] + b"</body></html>\n"


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def to_ms(text):
    """A wrk duration ("812.00us", "240.12ms", "1.02s", "1.10m") in milliseconds."""
    match = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text)
    if not match:
        return float("nan")  # wrk prints "-nanus" when no request completed
    value, unit = match.groups()
    return float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def run_wrk(proxy_port, url, connections, seconds):
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as lua:
        lua.write(f'wrk.method = "GET"\nwrk.path = "{url}"\nwrk.headers["Host"] = "{url.split("/")[2]}"\n')
    try:
        done = subprocess.run(["wrk", "--latency", "-t", "1" if connections == 1 else "4", "-c", str(connections),
                               "-d", f"{seconds}s", "--timeout", "10s", "-s", lua.name,
                               f"http://127.0.0.1:{proxy_port}"], stdout=subprocess.PIPE, text=True,
                              timeout=seconds + 60)
    finally:
        os.unlink(lua.name)
    out = done.stdout
    if "Requests/sec" not in out:
        raise SystemExit(f"wrk gave no figures:\n{out}")
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p50 = to_ms(re.search(r"50%\s+(\S+)", out).group(1))
    p99 = to_ms(re.search(r"99%\s+(\S+)", out).group(1))
    errors = re.search(r"Socket errors: (.*)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return requests, rps, p50, p99, (errors.group(1) if errors else ""), (int(non2xx.group(1)) if non2xx else 0)


def start_proxy(exe, items):
    port = proxyrun.free_port()
    # The 300 KB page is above the default buffer limit of 300000 bytes.
    proxy = proxyrun.Proxy(exe, proxyrun.config(port, items=items, verbosity=0, uRemoteSrvBfrLimit=BUFFER_LIMIT))
    proxy.read_start()
    return proxy, port


def drain(proxy):
    """The proxy prints a few lines per request; the reader thread keeps its pipe from filling up."""
    while not proxy.lines.empty():
        proxy.lines.get_nowait()
    proxy.seen.clear()


def curl_latency(exe, url, items, count):
    proxy, port = start_proxy(exe, items)
    try:
        times = []
        for _ in range(count):
            got = proxyrun.curl(port, url)
            if got is None or got.code != 200:
                raise SystemExit(f"no answer through the proxy for {url}")
            times.append(got.seconds * 1000)
            drain(proxy)
        return times
    finally:
        proxy.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?", default=os.path.join(HERE, "..", "build", "app", "vorn-proxy"))
    parser.add_argument("--seconds", type=int, default=5)
    args = parser.parse_args()
    for tool in ("wrk", "curl", "/usr/sbin/nginx"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], stdout=subprocess.DEVNULL).returncode != 0:
            raise SystemExit(f"{tool} is missing: run scripts/setup --tests")

    nginx = origin.Nginx()
    try:
        for name, size in SIZES:
            nginx.put(f"p{size}.html", page(size))
        direct = curl_direct(nginx.url(f"/p{1024}.html"))
        print(f"nginx directly with curl, 1 KB: {direct:.1f} ms per request")

        print(f"\nOne request at a time with curl (floor of the design: about {FLOOR_MS} ms):")
        print(f"{'body':>7} {'items':>5} {'min ms':>7} {'median':>7} {'max':>7}")
        for name, size in SIZES:
            for items in ([], ITEMS):
                times = curl_latency(args.exe, nginx.url(f"/p{size}.html"), items, 10)
                print(f"{name:>7} {len(items):>5} {min(times):7.0f} {statistics.median(times):7.0f} {max(times):7.0f}")

        print(f"\nwrk, {args.seconds} s per row, a fresh proxy per row:")
        print(f"{'body':>7} {'items':>5} {'conns':>5} {'req/s':>7} {'p50 ms':>7} {'p99 ms':>7} "
              f"{'cpu ms/req':>10} {'peak MB':>7}  errors")
        for name, size in SIZES:
            for items in ([], ITEMS):
                for connections in (1, 16):
                    proxy, port = start_proxy(args.exe, items)
                    try:
                        # The loop wakes every 16 ms also when idle; that share is taken out below.
                        idle_start, idle_cpu = time.monotonic(), cpu_seconds(proxy.proc.pid)
                        time.sleep(1.0)
                        idle_rate = (cpu_seconds(proxy.proc.pid) - idle_cpu) / (time.monotonic() - idle_start)
                        cpu_before, start = cpu_seconds(proxy.proc.pid), time.monotonic()
                        requests, rps, p50, p99, errors, non2xx = run_wrk(
                            port, nginx.url(f"/p{size}.html"), connections, args.seconds)
                        cpu = cpu_seconds(proxy.proc.pid) - cpu_before - idle_rate * (time.monotonic() - start)
                        peak = peak_rss_mb(proxy.proc.pid)
                        drain(proxy)
                    finally:
                        proxy.stop()
                    note = errors + (f" non-2xx: {non2xx}" if non2xx else "")
                    per_request = cpu * 1000 / requests if requests else float("nan")
                    print(f"{name:>7} {len(items):>5} {connections:>5} {rps:7.1f} {p50:7.0f} {p99:7.0f} "
                          f"{per_request:10.2f} {peak:7.1f}  {note}")
    finally:
        nginx.stop()


def curl_direct(url):
    times = []
    for _ in range(10):
        done = subprocess.run(["curl", "--silent", "--output", "/dev/null", "--noproxy", "*", "--write-out",
                               "%{time_total}", url], check=True, stdout=subprocess.PIPE, text=True)
        times.append(float(done.stdout) * 1000)
    return statistics.median(times)


if __name__ == "__main__":
    main()
