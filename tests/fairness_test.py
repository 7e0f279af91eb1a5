"""No peer holds up the others, through the whole program: while a client keeps sending bytes after its
request, or an origin sends a body without end as fast as it can (the buffer limit raised so that the
proxy keeps reading it), another request is answered, and the stream is still going on when the answer
has come. The origins are scripted on loopback."""

import threading
import time
import unittest

import origin
import proxyrun

SMALL = b"a small page"
LIMIT = 1000 * 1000 * 1000  # far above what the endless body reaches while a case runs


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

    def setUp(self):
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, uRemoteSrvBfrLimit=LIMIT))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()
        # The proxy prints a few lines per request; keep its pipe from filling up.
        threading.Thread(target=lambda: [None for _ in iter(self.proxy.lines.get, None)], daemon=True).start()

    def small(self):
        got = proxyrun.curl(self.port, self.origin.url("/small"), timeout=30)
        self.assertIsNotNone(got, "the small request was not answered")
        self.assertEqual((got.code, got.body), (200, SMALL))

    def test_a_client_that_keeps_sending_after_its_request(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 60\r\n\r\n"
        self.origin.replies["/hold"] = origin.Reply.slow(head + b"h" * 60, 1, 0.5)
        streamer = proxyrun.Streamer(self.port, self.origin.url("/hold"))
        streamer.start()
        self.addCleanup(streamer.stop)
        self.assertTrue(wait_until(lambda: streamer.sent > 4 << 20, 30), "the proxy does not read the stream")
        self.small()
        before = streamer.sent
        self.assertTrue(wait_until(lambda: streamer.sent > before + (1 << 20), 30),
                        "the stream was over before the answer came")

    def test_an_origin_that_sends_without_end(self):
        endless = origin.Endless(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n",
                                 b"e" * 65536)
        self.origin.replies["/endless"] = origin.Reply(endless)
        fetch = threading.Thread(target=proxyrun.curl, args=(self.port, self.origin.url("/endless")),
                                 kwargs={"timeout": 60}, daemon=True)
        fetch.start()
        self.assertTrue(wait_until(lambda: endless.sent > 64, 30), "the proxy does not read the body")
        self.small()
        before = endless.sent
        self.assertTrue(wait_until(lambda: endless.sent > before + 16, 30),
                        "the body was over before the answer came")


if __name__ == "__main__":
    proxyrun.main()
