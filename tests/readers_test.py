"""Clients that read slowly and clients that stopped reading, through the whole program, with the
shipped idle time-out (2000 ms) and the sample's buffer limit (so pages arrive whole). A slow reader is
not a stopped one: curl with a rate limit and a raw client reading a little at a time take far longer
than the idle time-out over each piece the proxy hands out, and still get every byte. A client that
reads nothing is let go after the idle time-out, with a reset (so it knows its response was cut), and
its socket is free at once: a crowd of them leaves the proxy's descriptors where they were."""

import os
import socket
import threading
import time

import origin
import proxyrun
import slowreader

CURL_OK = proxyrun.CURL_OK
IDLE_SECONDS = 2.0  # uIdleClientTimeout's default
BUFFER_LIMIT = 33554432  # the sample configuration's


def body(size):
    """size bytes that are not text (so not rewritten) and show where each stands."""
    return bytes((i * 7 + i // 4099) % 256 for i in range(size))


def page(size):
    """size bytes of text with a match of the rewriting item every 20 bytes or so."""
    words = [b"foo", b"alpha", b"beta", b"gamma", b"delta", b"epsilon"]
    text = b" ".join(words[(i * 7 + i // 5) % len(words)] for i in range(size // 4))
    return text[:size]


REWRITE = [{"szSearch": "foo", "szReplace": "foobar"}]  # the item of every proxy here


class ReadersTest(proxyrun.ScriptedCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE,
                                   proxyrun.config(cls.port, REWRITE, uRemoteSrvBfrLimit=BUFFER_LIMIT))
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()

    def script_binary(self, path, data):
        return self.script(path, origin.Reply.with_length(data, content_type="application/octet-stream"))

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.proxy.proc.pid}/fd"))

    def test_slow_readers_get_every_byte(self):
        # Both at once: curl at 40 KB/s over 1 MB, and a raw client that reads 2 KB ten times a second
        # over 640 KB. Each takes seconds over one piece of the proxy's send-buffer size (128 KB).
        proxyrun.require("curl")
        whole = body(1 << 20)
        curl_url = self.script_binary("/slow-curl", whole)
        raw_data = body(640 * 1024)
        raw_url = self.script_binary("/slow-raw", raw_data)
        got = {}
        reader = threading.Thread(target=lambda: got.update(
            raw=slowreader.read("127.0.0.1", self.port, raw_url, 20480, timeout=60)))
        reader.start()
        curled = proxyrun.curl_fail(self.port, curl_url, "--limit-rate", "40k", timeout=120)
        reader.join(timeout=150)
        self.assertEqual((curled.exit_code, curled.status), (CURL_OK, 200), curled.head_lines)
        self.assertTrue(curled.body == whole, f"{len(curled.body)} of {len(whole)} bytes")
        self.assertGreater(curled.seconds, 8)
        raw = got.get("raw", {})
        self.assertEqual(raw.get("end"), "close")
        self.assertIn(f"Content-Length: {len(raw_data)}", raw.get("head", ""))
        received = raw.get("body", "").encode("latin-1")
        self.assertTrue(received == raw_data, f"{len(received)} of {len(raw_data)} bytes")
        self.assertFalse(any("detected idle client" in line for line in self.proxy.seen))

    def test_readers_whose_reads_cannot_be_seen_get_every_byte(self):
        # On a system that does not answer the question of what a peer on this machine read (the
        # socket-table query refused, as in some containers), every client is known only by what its
        # system acknowledges: a slow reader's in steps of up to half its receive buffer, seconds apart.
        # Both at once: a raw client with a 64 KB receive buffer reading a rewritten page at 20 KB/s, and
        # curl at 40 KB/s (a burst, then a pause of seconds) over 1 MB.
        proxyrun.require("curl")
        preload = os.environ.get("VORN_TEST_NODIAG")  # set by tests/CMakeLists.txt
        if not preload or not os.path.exists(preload):
            self.skipTest(f"VORN_TEST_NODIAG does not name the built library: {preload!r}")
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port, REWRITE, uRemoteSrvBfrLimit=BUFFER_LIMIT),
                               env=proxyrun.preload_env(preload))
        self.addCleanup(proxy.stop)
        proxy.read_start()
        text = page(640 * 1024)
        text_url = self.script("/unseen-page", origin.Reply.with_length(text))
        whole = body(1 << 20)
        curl_url = self.script_binary("/unseen-curl", whole)
        got = {}
        reader = threading.Thread(target=lambda: got.update(
            raw=slowreader.read("127.0.0.1", port, text_url, 20000, receive_buffer=65536)))
        reader.start()
        curled = proxyrun.curl_fail(port, curl_url, "--limit-rate", "40k", timeout=120)
        reader.join(timeout=150)
        self.assertEqual((curled.exit_code, curled.status), (CURL_OK, 200), curled.head_lines)
        self.assertTrue(curled.body == whole, f"{len(curled.body)} of {len(whole)} bytes")
        raw = got.get("raw", {})
        rewritten = text.replace(b"foo", b"foobar").decode("latin-1")
        self.assertEqual(raw.get("end"), "close")
        self.assertIn(f"Content-Length: {len(rewritten)}", raw.get("head", ""))
        self.assertTrue(raw.get("body") == rewritten, f"{len(raw.get('body', ''))} of {len(rewritten)} bytes")
        self.assertGreater(raw["seconds"], 25)
        self.assertFalse(any("detected idle client" in line for line in proxy.seen))

    def proxy_connections(self):
        """The TCP connections on the proxy's port that the system still holds for the proxy (closed ones
        still sending included), but for those that wait out their last segments (TIME_WAIT)."""
        count = 0
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                local_port = int(fields[1].split(":")[1], 16)
                if local_port == self.port and fields[3] not in ("0A", "06"):  # LISTEN, TIME_WAIT
                    count += 1
        return count

    def test_stalled_clients_are_let_go_with_a_reset_and_their_sockets_freed(self):
        # nginx sends every response at once, so that the time counted is the proxy's.
        count = 200
        nginx = origin.Nginx()
        self.addCleanup(nginx.stop)
        nginx.put("stalled.bin", body(1 << 20))
        url = nginx.url("/stalled.bin")
        time.sleep(0.5)  # the proxy's descriptors settle after the previous case
        base = self.descriptors()
        samples = []  # (time, descriptors, connections)
        sampling = threading.Event()

        def sample():
            while not sampling.is_set():
                samples.append((time.monotonic(), self.descriptors(), self.proxy_connections()))
                time.sleep(0.02)

        clients = []
        sampler = threading.Thread(target=sample)
        try:
            for _ in range(count):
                s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                s.sendall(f"GET {url} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                clients.append(s)
            sent = time.monotonic()
            sampler.start()
            for _ in range(count):
                self.proxy.wait_for("Proxy: detected idle client", timeout=20)
            detected = time.monotonic()
            time.sleep(1.5)
            sampling.set()
            sampler.join()
            served = [t for t, fds, _ in samples if fds > base + count]
            self.assertTrue(served, "the clients were served")
            freed = next((t for t, fds, conns in samples if t > served[0] and fds <= base and conns == 0), None)
            self.assertIsNotNone(freed, f"{samples[-1][1]} descriptors ({base} before), {samples[-1][2]} connections")
            # Let go within about a second of the last idle line: neither the descriptors nor the
            # system's sockets (which a plain close leaves sending to a peer that takes nothing).
            self.assertLess(freed - detected, 1.0)
            self.assertLess(freed - sent, 15, "the fetches, the idle time-out and the check")
            # Each stalled client learns that its response was cut: the end is a reset, not a close.
            ends = []
            for s in clients[:5]:
                s.settimeout(5)
                try:
                    while s.recv(1 << 20):
                        pass
                    ends.append("close")
                except ConnectionResetError:
                    ends.append("reset")
            self.assertEqual(ends, ["reset"] * 5)
        finally:
            sampling.set()
            for s in clients:
                s.close()
        self.assert_still_serving()


if __name__ == "__main__":
    proxyrun.main()
