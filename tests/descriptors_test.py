"""The proxy at the limit of the descriptors it may open (its RLIMIT_NOFILE, lowered once it runs), with
more clients than it can hold: it keeps serving the ones it has, answers a request whose connection to
the origin it cannot make with 503, lets the others wait in its listening queue and serves them as
descriptors come free, and does not fall over. The sanitizer build's runtime needs descriptors of its
own for some checks: a proxy that let its sockets take the last ones is stopped by a false report
there. Clients that end their connections free their descriptors at once, so a new client is served
right after them, not after the idle time-out.
"""

import os
import resource
import socket
import threading
import time
import unittest

import origin
import proxyrun

LIMIT = 64
# The descriptors below the limit that no socket takes (winsock::kReservedDescriptors); a client
# connection takes only the lower half of the others.
RESERVED = 16
CLIENTS_HELD = (LIMIT - RESERVED) // 2
PAGE = b"a page from the origin\n" * 4
NO_SOCKET = b"No connection to the server could be made: the proxy has no socket to spare."
# Seconds within which a request is answered once descriptors are free: a fetch takes two polls of the
# URL reader (100 ms each), the sanitizer build is slower.
PROMPT_SECONDS = 1.5


def request(url):
    return f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\nUser-Agent: trickle\r\n\r\n".encode()


def trickle(port, url, piece=4, pause=0.02, timeout=30):
    """Sends the request for url to the proxy a few bytes at a time, then reads until the proxy closes
    the connection; (status line, body), with ("", b"") for nothing and "reset" for a reset."""
    data = request(url)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            for i in range(0, len(data), piece):
                s.sendall(data[i:i + piece])
                time.sleep(pause)
            got = b""
            while chunk := s.recv(65536):
                got += chunk
    except ConnectionResetError:
        return "reset", b""
    except OSError as e:
        return f"failed: {e}", b""
    head, _, body = got.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0].decode("latin-1"), body


class DescriptorLimitTest(unittest.TestCase):

    def setUp(self):
        self.origin = origin.ScriptedOrigin()
        self.addCleanup(self.origin.stop)
        self.origin.replies["/page"] = origin.Reply.with_length(PAGE, content_type="text/plain")
        self.url = self.origin.url("/page")
        self.port = proxyrun.free_port()
        # A long idle time-out: no client here is let go by it.
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, verbosity=1, uIdleClientTimeout=20000))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.prlimit(self.proxy.proc.pid, resource.RLIMIT_NOFILE, (LIMIT, hard))

    def assert_running(self):
        if self.proxy.proc.poll() is not None:
            self.fail(f"the proxy ended: {''.join(self.proxy.rest(timeout=5)[-20:])}")

    def timed_request(self):
        started = time.monotonic()
        got = trickle(self.port, self.url, piece=1 << 16, pause=0)
        return got, time.monotonic() - started

    def test_clients_beyond_the_limit_are_answered_and_the_proxy_serves_on(self):
        results = [None] * (3 * LIMIT)

        def client(i):
            results[i] = trickle(self.port, self.url)

        clients = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(len(results))]
        for t in clients:
            t.start()
        for t in clients:
            t.join(60)
        self.assert_running()
        outcomes = {}
        for status, body in results:
            outcomes[status] = outcomes.get(status, 0) + 1
            if status == "HTTP/1.1 200 OK":
                self.assertEqual(body, PAGE)
            else:
                self.assertEqual((status, body), ("HTTP/1.1 503 Service Unavailable", NO_SOCKET))
        # A client held is also given its connection to the origin: few are turned away.
        self.assertGreater(outcomes.get("HTTP/1.1 200 OK", 0), len(results) * 3 // 4, outcomes)

        (status, body), seconds = self.timed_request()
        self.assertEqual((status, body), ("HTTP/1.1 200 OK", PAGE))
        self.assertLess(seconds, PROMPT_SECONDS)
        self.assert_running()

    def test_clients_that_end_their_connections_free_their_descriptors_at_once(self):
        idle = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(2 * LIMIT)]
        for s in idle:
            self.addCleanup(s.close)
        # Until the proxy holds every connection it may take (the others wait in its queue).
        deadline = time.monotonic() + 10
        held = -1
        while time.monotonic() < deadline:
            time.sleep(0.2)
            now = len(os.listdir(f"/proc/{self.proxy.proc.pid}/fd"))
            if now == held:
                break
            held = now
        # Its own descriptors (standard streams, the listening socket) are among them.
        self.assertGreaterEqual(held, CLIENTS_HELD - 1, "the proxy holds the connections it may take")
        for s in idle:
            s.close()
        (status, body), seconds = self.timed_request()
        self.assertEqual((status, body), ("HTTP/1.1 200 OK", PAGE))
        self.assertLess(seconds, PROMPT_SECONDS, "served before the idle time-out let the ended clients go")
        self.assert_running()


if __name__ == "__main__":
    proxyrun.main()
