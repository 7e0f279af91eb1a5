"""Honest delivery through the whole program, told by curl's exit code: a response that the proxy knows
to be incomplete reaches the client as cut (a length that the body does not reach, or the proxy's own
error status), and a POST above what the server takes is refused. The origins are scripted on loopback;
the proxy runs with its default buffer limit of 300000 bytes and idle time-out of 2000 ms."""

import os
import threading
import time

import origin
import proxyrun

CURL_OK = proxyrun.CURL_OK
CURL_PARTIAL_FILE = proxyrun.CURL_PARTIAL_FILE
CURL_HTTP_ERROR = proxyrun.CURL_HTTP_ERROR

LIMIT = 300000

curl = proxyrun.curl_fail


pattern = proxyrun.pattern


class DeliveryTest(proxyrun.ScriptedCase):
    def setUp(self):
        # A proxy of its own per case, so that the console lines counted belong to that case alone.
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, verbosity=1))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()

    def lines_until(self, text):
        """The console lines from here up to the first one that contains text (included)."""
        start = len(self.proxy.seen)
        self.proxy.wait_for(text)
        return self.proxy.seen[start:]

    def test_reset_after_a_body_without_length(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
        url = self.script("/reset", origin.Reply([(head + pattern(300), 0), (b"", 0.5)], reset=True))
        got = curl(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502))
        self.proxy.wait_for("succ:0[Connection to server failed.]")

    def test_a_million_bytes_without_length_over_the_limit(self):
        url = self.script("/million", origin.Reply.close_delimited(pattern(1000000), "application/octet-stream"))
        got = curl(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502))

    def test_partial_content_shorter_than_its_range(self):
        head = b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999/1000\r\n\r\n"
        url = self.script("/range", origin.Reply.raw(head + pattern(200)))
        got = curl(self.port, url, "--range", "500-")
        self.assertEqual((got.exit_code, got.status), (CURL_PARTIAL_FILE, 206))
        self.assertEqual(got.body, pattern(200))

    def test_ten_megabytes_without_length_warn_once(self):
        url = self.script("/ten", origin.Reply.close_delimited(pattern(10 * 1000 * 1000), "application/octet-stream"))
        got = curl(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502))
        lines = self.lines_until("Proxy: connection closed")
        self.assertEqual(sum(line.startswith("Proxy WARNING: discardiing ") for line in lines), 1, lines)
        summary = [line for line in lines if line.startswith("Proxy WARNING: response cut by the send-recv")]
        self.assertEqual(len(summary), 1, lines)
        self.assertRegex(summary[0], r"^Proxy WARNING: response cut by the send-recv buffer size limit, \d+ bytes "
                                     r"kept, the rest was not read, id:\d+\n$")

    def test_a_body_that_never_ends(self):
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"
        url = self.script("/endless", origin.Reply(origin.Endless(head, pattern(65536))))
        # Another request in flight at the same time is served all the same.
        other = self.script("/beside", origin.Reply.slow(
            b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nbeside", 20, 0.3))
        beside = {}
        thread = threading.Thread(target=lambda: beside.update(got=curl(self.port, other)))
        thread.start()
        started = time.monotonic()
        got = curl(self.port, url, timeout=20)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 502))
        self.assertLess(time.monotonic() - started, 10)
        thread.join(30)
        self.assertEqual((beside["got"].exit_code, beside["got"].body), (CURL_OK, b"beside"))
        self.assert_still_serving()

    def test_slow_announced_body_over_the_limit(self):
        size = 5 * 1024 * 1024
        head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {size}\r\n\r\n"
                .encode())
        url = self.script("/slow", origin.Reply.slow(head + pattern(size), 65536, 0.06))
        got = curl(self.port, url)
        self.assertEqual((got.exit_code, got.status), (CURL_PARTIAL_FILE, 200))
        self.assertGreater(len(got.body), LIMIT)
        self.assertEqual(got.body, pattern(len(got.body)))

    def test_post_above_what_the_server_takes(self):
        url = self.script("/form", origin.Reply.with_length(b"never", content_type="text/plain"))
        form = os.path.join(self.proxy.workdir, "form.bin")
        with open(form, "wb") as f:
            f.write(b"f" * 50000)
        got = curl(self.port, url, "-H", "Expect:", "--data-binary", "@" + form)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 413))
        self.proxy.wait_for("ERROR: POST body too large (50000 bytes, at most 40256) from client")
        self.assertFalse(any(r.startswith("POST /form ") for r in self.origin.requests), "nothing is forwarded")

    def test_origin_without_a_head(self):
        url = self.script("/mute", origin.Reply.silent(6))
        got = curl(self.port, url, timeout=15)
        self.assertEqual((got.exit_code, got.status), (CURL_HTTP_ERROR, 504))
        self.proxy.wait_for("no response from server")


if __name__ == "__main__":
    proxyrun.main()
