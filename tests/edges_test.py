"""Delivery at the edges, through the whole program: a complete response reaches the client whole and
at once whatever the origin does with the connection after it; silence that was the proxy's own (a long
pass of rewriting) or a head still arriving never ends a task; a task ended for the origin's silence is
answered, never closed without a word; odd but valid heads are relayed; bad heads from the origin and
bad requests from the client get a status that says what went wrong; and the summary of a cut by the
buffer limit says what was not read. The origins are scripted on loopback; the clients are curl (its
exit code tells a cut body from a whole one) or a raw socket."""

import re
import string
import threading
import time

import origin
import proxyrun

CURL_OK = proxyrun.CURL_OK
CURL_PARTIAL_FILE = proxyrun.CURL_PARTIAL_FILE
CURL_HTTP_ERROR = proxyrun.CURL_HTTP_ERROR

PROMPT_SECONDS = 1.5  # well below the idle time-out of 2000 ms

CHUNKED_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"


pattern = proxyrun.pattern


def parse_response(data):
    """(status line, {lower-case name: value}, body) of a whole response in data."""
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, body


class SharedProxyCase(proxyrun.ScriptedCase):
    """One proxy for the whole class, started with the cfg.json text of cfg_text."""

    @classmethod
    def cfg_text(cls):
        return proxyrun.config(cls.port, verbosity=1)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, cls.cfg_text())
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()


class OriginEdgesTest(SharedProxyCase):
    """What the origin does, with the shipped defaults (idle time-out 2000 ms, buffer limit 300000)."""


    def assert_own_error(self, got, status_line, message):
        """The proxy's own error response: that status line, message as its body, a matching length."""
        self.assertEqual(got.exit_code, CURL_HTTP_ERROR, got.head_lines)
        self.assertEqual(got.head_lines[:1], [status_line])
        self.assertEqual(got.header("Content-Length"), str(len(message)))
        self.assertEqual(got.body, message)

    def test_complete_chunked_body_on_a_connection_left_open(self):
        for name, framing in [("plain", b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
                              ("extensions", b"5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0;last\r\n\r\n"),
                              ("trailer", b"5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n")]:
            with self.subTest(name):
                got = self.fetch(f"/open-chunked-{name}", origin.Reply.raw(CHUNKED_HEAD + framing, close=False))
                self.assert_whole(got, b"hello world")
                self.assertLess(got.seconds, PROMPT_SECONDS)

    def test_length_and_chunked_coding_together(self):
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n")
        framing = b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
        for name, close in [("left-open", False), ("closed", True)]:
            with self.subTest(name):
                got = self.fetch(f"/length-and-chunked-{name}", origin.Reply.raw(head + framing, close=close))
                self.assert_whole(got, b"hello world")
                self.assertEqual(got.header("Content-Length"), "11")
                self.assertLess(got.seconds, PROMPT_SECONDS)

    def test_body_without_length_then_silence_is_504(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
        got = self.fetch("/open-no-length", origin.Reply.raw(head + pattern(300), close=False))
        self.assert_own_error(got, "HTTP/1.1 504 Gateway Timeout", b"No data received from server for 2000 ms.")

    def test_body_shorter_than_its_length_then_silence_is_cut(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n"
        got = self.fetch("/open-short", origin.Reply.raw(head + pattern(300), close=False))
        self.assertEqual((got.exit_code, got.status), (CURL_PARTIAL_FILE, 200), got.head_lines)
        self.assertEqual(got.header("Content-Length"), "1000")
        self.assertEqual(got.body, pattern(300))

    def test_head_arriving_in_slow_pieces(self):
        # 90 bytes in pieces of 10, one every half second: the head is complete after 4.5 s, more than
        # twice the idle time-out, and the origin is never silent for more than half a second.
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nX-Pad: "
        head += b"p" * (86 - len(head)) + b"\r\n\r\n"
        self.assertEqual(len(head), 90)
        got = self.fetch("/slow-head", origin.Reply.slow(head, 10, 0.5, then=b"hello"))
        self.assert_whole(got, b"hello")

    def test_redirection_and_not_modified_without_location(self):
        for status in ["300 Multiple Choices", "304 Not Modified"]:
            with self.subTest(status):
                head = f"HTTP/1.1 {status}\r\nContent-Type: text/html\r\n\r\n".encode()
                got = self.fetch(f"/status-{status[:3]}", origin.Reply.raw(head))
                self.assertEqual((got.exit_code, got.status), (CURL_OK, int(status[:3])), got.head_lines)
                self.assertEqual(got.head_lines[:1], [f"HTTP/1.1 {status}"])
                self.assertEqual(got.body, b"")

    def test_conflicting_content_lengths_are_502(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nContent-Length: 10\r\n\r\n"
        got = self.fetch("/two-lengths", origin.Reply.raw(head + b"hello"))
        self.assert_own_error(got, "HTTP/1.1 502 Bad Gateway",
                              b"Conflicting Content-Length values received from server.")

    def test_repeated_identical_content_length_is_accepted(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n"
        got = self.fetch("/same-length-twice", origin.Reply.raw(head + b"hello"))
        self.assert_whole(got, b"hello")

    def test_header_line_without_colon_is_502(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nthis line has no colon\r\nContent-Length: 5\r\n\r\n"
        got = self.fetch("/no-colon", origin.Reply.raw(head + b"hello"))
        self.assert_own_error(got, "HTTP/1.1 502 Bad Gateway", b"Header line without a name before a colon.")


    def test_relayed_heads_frame_the_body_as_the_proxy_read_it(self):
        # Statuses that end with their head carry no transfer coding that is not carried out; a blank
        # before a colon is no part of a name; the origin's connection fields are not the client's.
        rows = [
            ("304 with a chunked coding",
             b"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\nETag: \"v1\"\r\n\r\n",
             b"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nConnection: close\r\n\r\n"),
            ("302 with Location and a small chunked body",
             b"HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nTransfer-Encoding: chunked\r\n\r\n"
             b"7\r\nmoved.\n\r\n0\r\n\r\n",
             b"HTTP/1.1 302 Found\r\nLocation: http://elsewhere.example/\r\nConnection: close\r\n\r\n"),
            ("301 without Location, a last chunk only",
             b"HTTP/1.1 301 Moved Permanently\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
             b"HTTP/1.1 301 Moved Permanently\r\nConnection: close\r\n\r\n"),
            ("204 with a chunked coding", b"HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n",
             b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"),
            ("blank before the colon of the length",
             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length : 5\r\n\r\n0123456789",
             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\n01234"),
            ("blank before the colon of the coding",
             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding : chunked\r\n\r\n"
             b"5\r\nhello\r\n0\r\n\r\n",
             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nHdrX: dummy\r\nConnection: close\r\n\r\nhello"),
            ("keep-alive", b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\n"
                           b"Keep-Alive: timeout=15, max=100\r\nContent-Length: 5\r\n\r\nhello",
             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello"),
        ]
        for name, sent, expected in rows:
            with self.subTest(name):
                url = self.script("/head-" + name.replace(" ", "-"), origin.Reply.raw(sent, close=False))
                got = proxyrun.exchange(self.port, f"GET {url} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                self.assertEqual((got.ending, got.data), ("close", expected))


class StallTest(SharedProxyCase):
    """One pass of the proxy made slow on purpose: eight rewriting items that never match the big page
    but try 36 alternatives at every position of it, with the interpreter, take some 0.27 s each over
    its 600 KB (2 to 4 s together in the plain build, as much or a little more under the sanitizers),
    far longer than the idle time-out of 1000 ms of this proxy. The smaller responses arrive in their
    sockets while that pass runs."""

    IDLE_MS = 1000
    PAGE = (b"<p>a line of plain words for the slow items to work through</p>\n" * 10000)[:600000]
    SLOW_ITEM = {"szSearch": "/(*NO_JIT)(*NO_START_OPT)(?:%s)/" % "|".join(string.digits + string.ascii_uppercase),
                 "szReplace": "-"}
    SLOW_ITEMS = 8
    BESIDE = 6  # requests answered during the stall

    @classmethod
    def cfg_text(cls):
        return proxyrun.config(cls.port, items=[cls.SLOW_ITEM] * cls.SLOW_ITEMS, verbosity=1,
                               uIdleClientTimeout=cls.IDLE_MS, uRemoteSrvBfrLimit=2 * len(cls.PAGE))

    def test_responses_that_arrived_during_a_long_rewrite_are_delivered(self):
        big_asked = threading.Event()

        def big_pieces():
            big_asked.set()
            yield (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                   b"Content-Length: %d\r\n\r\n" % len(self.PAGE) + self.PAGE), 0

        def late_pieces(body):
            # Sent 0.6 s after the big page was asked for: the proxy has read the page by then and is
            # rewriting it. Without the stall the task would have waited some 0.7 s, within the time-out.
            big_asked.wait(10)
            head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body)
            yield head + body, 0.6

        bodies = [b"beside the stall, request " + string.ascii_lowercase[i].encode() for i in range(self.BESIDE)]
        results = {}

        def fetch(key, url, timeout=30):
            results[key] = proxyrun.curl_fail(self.port, url, timeout=timeout)

        urls = [self.script(f"/beside-{i}", origin.Reply(late_pieces(body))) for i, body in enumerate(bodies)]
        threads = [threading.Thread(target=fetch, args=(i, url)) for i, url in enumerate(urls)]
        for thread in threads:
            thread.start()
        # The big page is asked for once the proxy has forwarded every other request.
        deadline = time.monotonic() + 10
        while sum(r.startswith("GET /beside-") for r in self.origin.requests) < self.BESIDE:
            self.assertLess(time.monotonic(), deadline, "the requests beside did not reach the origin")
            time.sleep(0.01)
        big = threading.Thread(target=fetch, args=("big", self.script("/big", origin.Reply(big_pieces()))))
        big.start()
        threads.append(big)
        for thread in threads:
            thread.join(60)

        self.assertEqual((results["big"].exit_code, results["big"].status), (CURL_OK, 200))
        self.assertEqual(results["big"].body, self.PAGE)
        self.assertGreater(results["big"].seconds, 2 * self.IDLE_MS / 1000, "the items did not stall the pass")
        for i, body in enumerate(bodies):
            with self.subTest(i):
                got = results[i]
                self.assertEqual((got.exit_code, got.status, got.body), (CURL_OK, 200, body), got.head_lines)
        self.assertIsNone(self.proxy.proc.poll(), "the proxy must keep running")


class ClientEdgesTest(SharedProxyCase):
    """Requests the proxy cannot take, from a raw client."""


    def assert_refused(self, request, status_line, message):
        """The proxy answers request with status_line and message as the body, ends the connection
        after it (an end of the stream, not a reset, also when the answer came before the whole request
        was sent), logs the refusal and serves the next request."""
        got = proxyrun.exchange(self.port, request)
        # The console first, so that a case that fails leaves no line of its own for the next one.
        line = self.proxy.wait_for("ERROR: invalid data from client, ")
        self.assertRegex(line, r"^ERROR: invalid data from client, \d+, msg: \[%s\]\n$"
                         % re.escape(message.decode()))
        self.assertEqual(got.ending, "close", "the proxy must close the connection after its answer")
        self.assertIsNone(got.send_error, "every byte of the request went out")
        status, headers, body = parse_response(got.data)
        self.assertEqual(status, status_line, got.data[:200])
        self.assertEqual(headers.get("connection"), "close")
        self.assertEqual(headers.get("content-length"), str(len(message)))
        self.assertEqual(body, message)
        self.assert_still_serving()

    def url(self):
        return self.origin.url("/never")

    def test_bad_requests_are_400(self):
        target = self.url()
        for name, request, message in [
                ("nul-in-url", f"GET {target}\0x HTTP/1.1\r\nHost: x\r\n\r\n".encode(),
                 b"Failed collecting HTTP request line from client."),
                ("cr-in-value", f"GET {target} HTTP/1.1\r\nHost: x\r\nX-Value: a\rb\r\n\r\n".encode(),
                 b"Failed parsing Consecutive HTTP Headers."),
                ("http-0.9", b"GET /\r\n\r\n", b"Request Line has invalid format.")]:
            with self.subTest(name):
                self.assert_refused(request, "HTTP/1.1 400 Bad Request", message)
        self.assertFalse(any("/never" in r for r in self.origin.requests), "nothing is forwarded")

    def test_heads_over_the_cap_are_431(self):
        target = self.url()
        many = "".join(f"X-Header-{i:05d}: some value\r\n" for i in range(1, 10001))
        cookie = "Cookie: " + "c" * 100000 + "\r\n"
        for name, head in [("10000-header-lines", many), ("100-KB-cookie", cookie)]:
            with self.subTest(name):
                request = f"GET {target} HTTP/1.1\r\nHost: x\r\n{head}\r\n".encode()
                self.assertGreater(len(request), 65536)
                # The proxy answers while the client is still sending.
                self.assert_refused(request, "HTTP/1.1 431 Request Header Fields Too Large",
                                    b"HTTP head longer than 65536 bytes.")
        self.assertFalse(any("/never" in r for r in self.origin.requests), "nothing is forwarded")


class LongIdleLimitTest(SharedProxyCase):
    """An idle time-out above the URL reader's own limit of 3000 ms before any byte of the origin."""

    @classmethod
    def cfg_text(cls):
        return proxyrun.config(cls.port, verbosity=1, uIdleClientTimeout=5000)

    def test_origin_that_never_answers_is_given_up_by_the_reader(self):
        got = self.fetch("/mute-long", origin.Reply.silent(10), timeout=15)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502), got.head_lines)
        self.assertEqual(got.body, b"Connection closed but no data recieved.")
        self.assertGreater(got.seconds, 3.0)
        self.assertLess(got.seconds, 5.0, "before the proxy's own time-out")


class LimitCutTest(proxyrun.ScriptedCase):
    """The summary line of a response cut by the default buffer limit of 300000 bytes; a proxy of its
    own per case, so that the console lines read belong to that case alone."""

    def setUp(self):
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, verbosity=1))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()

    def cut_lines(self):
        """The first warning line (its two lines) and the summary line of the one cut."""
        first = self.proxy.wait_for("Proxy WARNING: discardiing ")
        self.assertRegex(first, r"^Proxy WARNING: discardiing \d+ bytes due to send-recv buffer size limit\.\n$")
        self.assertRegex(self.proxy.read_line(), r"^               orig-rq: \[http://127\.0\.0\.1:\d+/")
        return self.proxy.wait_for("Proxy WARNING: response cut by the send-recv buffer size limit")

    def test_million_bytes_without_length(self):
        url = self.script("/million", origin.Reply.close_delimited(pattern(1000000), "application/octet-stream"))
        got = proxyrun.curl_fail(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502))
        self.assertRegex(self.cut_lines(), r"^Proxy WARNING: response cut by the send-recv buffer size limit, "
                                           r"\d+ bytes kept, the rest was not read, id:\d+\n$")

    def test_million_bytes_with_length(self):
        url = self.script("/million",
                          origin.Reply.with_length(pattern(1000000), content_type="application/octet-stream"))
        got = proxyrun.curl_fail(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_PARTIAL_FILE, 200))
        self.assertEqual(got.header("Content-Length"), "1000000")
        line = self.cut_lines()
        found = re.match(r"^Proxy WARNING: response cut by the send-recv buffer size limit, (\d+) bytes kept, "
                         r"(\d+) of the announced 1000000 bytes not read, id:\d+\n$", line)
        self.assertIsNotNone(found, line)
        kept, missing = int(found.group(1)), int(found.group(2))
        self.assertEqual(missing, 1000000 - kept)
        self.assertEqual(got.body, pattern(kept))


if __name__ == "__main__":
    proxyrun.main()
