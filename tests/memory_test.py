"""Memory after a burst, through the whole program: while responses flow, the heap keeps what they free
for the next ones; once the proxy has been quiet for a second, the free memory goes back to the system.
So the proxy's resident size (RSS, from /proc), high at the peak of a burst of concurrent 3 MB text
responses, is back near its size before the burst within a few seconds of idleness, and stays at the
peak for good in a proxy whose loop never gives the memory back.

Skipped under a sanitizer: its runtime brings an allocator of its own, which the heap settings of the
program do not reach.
"""

import os
import time
import unittest

import origin
import proxyrun

BODY = proxyrun.pattern(3 * 1024 * 1024)
BURST = 16  # concurrent fetches: about 50 MB more at the peak
ITEM = {"szSearch": "colour", "szReplace": "color"}  # a text response goes through the rewriting stage
LIMIT = 8 * 1000 * 1000  # holds a whole body

MIN_GROWTH = 24e6  # what the burst must add at least, for the test to say anything
QUIET_SECONDS = 4.0  # the memory goes back after 1 s without any task; this leaves room for a slow machine
# How close to its size before the burst the proxy must come: the larger of these two.
SLACK_BYTES, SLACK_SHARE = 8e6, 0.25

# Every sanitizer runtime with an allocator defines this query; no other program does.
SANITIZER_ALLOCATOR = b"__sanitizer_get_allocated_size"


def on_sanitizer_allocator(pid, exe):
    """Whether the running program has a sanitizer's allocator: linked into the executable, or a
    runtime library of its own (libasan and the others) that the process mapped."""
    files = {exe}
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            path = line.split()[-1]
            if path.startswith("/") and "san" in os.path.basename(path):
                files.add(path)
    for path in files:
        with open(path, "rb") as f:
            if SANITIZER_ALLOCATOR in f.read():
                return True
    return False


class MemoryTest(unittest.TestCase):
    def setUp(self):
        proxyrun.require("curl")
        self.origin = origin.ScriptedOrigin()
        self.addCleanup(self.origin.stop)
        self.origin.replies["/big"] = origin.Reply.with_length(BODY, content_type="text/plain")
        self.origin.replies["/small"] = origin.Reply.with_length(b"small", content_type="text/plain")
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, items=[ITEM],
                                                                  uRemoteSrvBfrLimit=LIMIT))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()
        if on_sanitizer_allocator(self.proxy.proc.pid, proxyrun.EXE):
            self.skipTest("a sanitizer's allocator is not the heap the program sets up")

    def burst(self):
        """BURST concurrent fetches of BODY; the highest RSS seen while they ran."""
        got, peak = proxyrun.peak_resident_while(
            self.proxy.proc.pid, lambda: proxyrun.curl_together(self.port, self.origin.url("/big"), BURST))
        for g in got:
            self.assertIsNotNone(g, "a fetch of the burst failed")
            self.assertEqual((g.code, len(g.body)), (200, len(BODY)))
            self.assertTrue(g.body == BODY)
        return peak

    def test_rss_returns_after_a_burst(self):
        pid = self.proxy.proc.pid
        # One request first, and the quiet second after it: what a running proxy holds anyway.
        got = proxyrun.curl(self.port, self.origin.url("/small"))
        self.assertEqual((got.code, got.body), (200, b"small"))
        time.sleep(1.5)
        before = proxyrun.resident_bytes(pid)
        peak = self.burst()
        growth = peak - before
        self.assertGreater(growth, MIN_GROWTH, f"the burst added only {growth / 1e6:.1f} MB")
        target = before + max(SLACK_BYTES, SLACK_SHARE * growth)
        quiet_since = time.monotonic()
        now = proxyrun.resident_bytes(pid)
        while now > target and time.monotonic() - quiet_since < QUIET_SECONDS:
            time.sleep(0.1)
            now = proxyrun.resident_bytes(pid)
        self.assertLessEqual(
            now, target,
            f"RSS {before / 1e6:.1f} MB before the burst, {peak / 1e6:.1f} MB at its peak, still "
            f"{now / 1e6:.1f} MB after {QUIET_SECONDS} s without a request")
        self.assertIsNone(self.proxy.proc.poll(), "the proxy must keep running")


if __name__ == "__main__":
    proxyrun.main()
