"""No peer holds up the others, through the whole program: while a client keeps sending bytes after its
request, or an origin sends a body without end, another request is answered, and the stream is still
going on when the answer has come.

The streaming peers run in processes of their own and send 1 MB blocks from blocking sockets, as fast
as the connection takes them. Each case also checks that the proxy took no more from its peer than the
read budget allows over the time the peer streamed (a pass of the loop sleeps 16 ms and reads at most
256 KiB of a client; a URL reader steps every 100 ms and reads at most 4 MiB), beyond what the sockets
in between can hold. Each case fails when its budget alone is gone: a proxy without the TCP server's
then reads the sending client at hundreds of MB/s; one without the client connection's falls behind
the origin (it copies every piece into the response buffer) and the loop does not come back for
seconds.
"""

import subprocess
import sys
import threading
import time
import unittest

import origin
import proxyrun

SMALL = b"a small page"
# Far above what the endless body reaches while a case runs (the proxy takes at most 4 MiB a step
# from it, a step every 100 ms), but reached within seconds by a proxy that does not stop reading.
LIMIT = 400 * 1000 * 1000

# The budgets: what the proxy reads from one client in a pass at most, every pass sleeping 16 ms; and
# what a URL reader's connection reads in a step at most, a step every 100 ms.
PASS_BUDGET, PASS_SECONDS = 256 * 1024, 0.016
STEP_BUDGET, STEP_SECONDS = 64 * 64 * 1024, 0.1


def socket_buffers_max():
    """The most that the send buffer of one end and the receive buffer of the other can hold together."""
    total = 0
    for name, default in (("tcp_rmem", 32 << 20), ("tcp_wmem", 4 << 20)):
        try:
            with open(f"/proc/sys/net/ipv4/{name}") as f:
                total += int(f.read().split()[2])
        except (OSError, ValueError, IndexError):
            total += default
    return total


# The streaming peer: "client PORT REQUEST" connects to the proxy and sends the request, "origin 0 HEAD"
# listens (its port is the first line of output), reads one request and answers the head. Both then
# send 1 MB blocks until the connection fails, printing the count after each.
PEER = r"""
import socket, sys
role, port, text = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode("latin-1")
if role == "client":
    conn = socket.create_connection(("127.0.0.1", port))
else:
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    request = b""
    while b"\r\n\r\n" not in request:
        piece = conn.recv(65536)
        if not piece:
            sys.exit(0)
        request += piece
block = b"p" * (1 << 20)
try:
    conn.sendall(text)
    blocks = 0
    while True:
        conn.sendall(block)
        blocks += 1
        print(blocks, flush=True)
except OSError:
    pass
"""


class StreamingPeer:
    """The peer in a process of its own; blocks counts the 1 MB blocks it has sent."""

    def __init__(self, role, port, text):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([sys.executable, "-c", PEER, role, str(port), text],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline()) if role == "origin" else None
        self.blocks = 0
        threading.Thread(target=self._count, daemon=True).start()

    def _count(self):
        for line in self.proc.stdout:
            self.blocks = int(line)

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class FairnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proxyrun.require("curl")
        cls.origin = origin.ScriptedOrigin()
        cls.origin.replies["/small"] = origin.Reply.with_length(SMALL, content_type="text/plain")

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def start_proxy(self):
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, uRemoteSrvBfrLimit=LIMIT))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()
        # The proxy prints a few lines per request; keep its pipe from filling up.
        threading.Thread(target=lambda: [None for _ in iter(self.proxy.lines.get, None)], daemon=True).start()

    def assert_share(self, peer, budget, seconds_per_turn):
        """The proxy took no more from the peer than budget per turn (a pass or a step) over the time the
        peer has been streaming, beyond what the sockets in between hold."""
        time.sleep(1)  # the stream goes on, so that a proxy that takes more than its share shows it
        blocks, seconds = peer.blocks, time.monotonic() - peer.started
        share = (seconds / seconds_per_turn + 1) * budget + socket_buffers_max() + (2 << 20)
        self.assertLessEqual(blocks << 20, share, f"{blocks} MB in {seconds:.1f} s: more than the budget")

    def small(self):
        got = proxyrun.curl(self.port, self.origin.url("/small"), timeout=30)
        self.assertIsNotNone(got, "the small request was not answered")
        self.assertEqual((got.code, got.body), (200, SMALL))

    def test_a_client_that_keeps_sending_after_its_request(self):
        self.start_proxy()
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n\r\n"
        self.origin.replies["/hold"] = origin.Reply.slow(head + b"h" * 60, 1, 0.5)
        url = self.origin.url("/hold")
        streamer = StreamingPeer("client", self.port, f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\n\r\n")
        self.addCleanup(streamer.stop)
        self.assertTrue(wait_until(lambda: streamer.blocks > 4, 30), "the proxy does not read the stream")
        self.small()
        before = streamer.blocks
        self.assertTrue(wait_until(lambda: streamer.blocks > before + 1, 30),
                        "the stream was over before the answer came")
        self.assert_share(streamer, PASS_BUDGET, PASS_SECONDS)

    def test_an_origin_that_sends_without_end(self):
        self.start_proxy()
        endless = StreamingPeer("origin", 0, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
        self.addCleanup(endless.stop)
        fetch = threading.Thread(target=proxyrun.curl, args=(self.port, f"http://127.0.0.1:{endless.port}/endless"),
                                 kwargs={"timeout": 60}, daemon=True)
        fetch.start()
        self.assertTrue(wait_until(lambda: endless.blocks > 1, 30), "the proxy does not read the body")
        self.small()
        before = endless.blocks
        self.assertTrue(wait_until(lambda: endless.blocks > before + 8, 30),
                        "the body was over before the answer came")
        self.assert_share(endless, STEP_BUDGET, STEP_SECONDS)


if __name__ == "__main__":
    proxyrun.main()
