"""The whole proxy driven by curl: against a private nginx (text and binary files, the shipped sample
configuration) and against the scripted origin (chunked, close-delimited, slow, error statuses, an
origin that cannot be reached, one that stays silent)."""

import concurrent.futures
import os
import re
import socket
import unittest

import origin
import proxyrun

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# One item of each kind, with results that are easy to predict.
ITEMS = [
    {"szSearch": "a.b", "szReplace": "[dot]"},  # literal: the dot is not a wildcard
    {"szSearch": "/(\\d+)-(\\d+)/", "szReplace": "\\2-\\1"},
    {"eType": "ET_Condition", "szSearch": "swap-me", "items": [{"szSearch": "left", "szReplace": "right"}]},
    {"szSearch": "/^Content-Type:/mi", "szReplace": "X-Vorn: 1\r\nContent-Type:", "szSearchIn": "ESF_Headers",
     "uReplaceLimit": 1},
]


def rewritten(text):
    """What ITEMS make of a text body."""
    text = text.replace(b"a.b", b"[dot]")
    text = re.sub(rb"(\d+)-(\d+)", rb"\2-\1", text)
    if b"swap-me" in text:
        text = text.replace(b"left", b"right")
    return text


class ProxyCase(unittest.TestCase):
    items = ITEMS

    @classmethod
    def setUpClass(cls):
        proxyrun.require("curl")
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(cls.port, items=cls.items, verbosity=1))
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()

    def fetch(self, url, *options, timeout=30):
        got = proxyrun.curl(self.port, url, *options, timeout=timeout)
        self.assertIsNotNone(got, f"curl got no complete response for {url}")
        return got

    def tearDown(self):
        self.assertIsNone(self.proxy.proc.poll(), "the proxy must keep running")


class NginxTest(ProxyCase):
    @classmethod
    def setUpClass(cls):
        proxyrun.require("/usr/sbin/nginx")
        super().setUpClass()
        cls.nginx = origin.Nginx()
        cls.text = b"<p>a.b axb 10-20 left swap-me</p>\n" * 3
        cls.nginx.put("page.html", cls.text)
        cls.nginx.put("plain.txt", b"a.b")
        cls.binary = bytes(range(256)) * 40 + b"a.b 10-20 swap-me left"
        cls.nginx.put("data.bin", cls.binary)
        cls.big = b"".join(b"line %06d a.b 1-2\n" % i for i in range(14000))  # about 270 KB
        cls.nginx.put("big.txt", cls.big)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()
        super().tearDownClass()

    def test_text_is_rewritten_with_the_right_length_and_head(self):
        got = self.fetch(self.nginx.url("/page.html"))
        self.assertEqual(got.code, 200)
        self.assertEqual(got.head_lines[0], "HTTP/1.1 200 OK")
        want = rewritten(self.text)
        self.assertNotEqual(want, self.text)
        self.assertEqual(got.body, want)
        self.assertEqual(got.header("Content-Length"), str(len(want)))
        self.assertEqual(got.header("X-Vorn"), "1", "the header item rewrote the head")
        self.assertEqual(got.header("Content-Type"), "text/html")
        self.assertEqual(got.header("Server")[:5], "nginx")

    def test_plain_text_too(self):
        got = self.fetch(self.nginx.url("/plain.txt"))
        self.assertEqual(got.body, b"[dot]")
        self.assertEqual(got.header("Content-Length"), "5")

    def test_binary_is_passed_byte_for_byte(self):
        got = self.fetch(self.nginx.url("/data.bin"))
        self.assertEqual(got.code, 200)
        self.assertEqual(got.body, self.binary)
        self.assertEqual(got.header("Content-Length"), str(len(self.binary)))
        self.assertIsNone(got.header("X-Vorn"), "a binary head is not rewritten either")

    def test_a_body_near_the_buffer_limit_is_rewritten_whole(self):
        got = self.fetch(self.nginx.url("/big.txt"))
        want = rewritten(self.big)
        self.assertEqual(len(got.body), len(want))
        self.assertEqual(got.body, want)
        self.assertEqual(got.header("Content-Length"), str(len(want)))

    def test_missing_file_keeps_the_origin_status(self):
        got = self.fetch(self.nginx.url("/missing.html"))
        self.assertEqual(got.code, 404)
        self.assertIn(b"404 Not Found", got.body)
        self.assertEqual(got.header("Content-Length"), str(len(got.body)))

    def test_range_request_is_forwarded(self):
        got = self.fetch(self.nginx.url("/data.bin"), "--range", "256-511")
        self.assertEqual(got.code, 206)
        self.assertEqual(got.body, bytes(range(256)))

    def test_a_range_of_a_text_is_relayed_byte_for_byte_and_its_head_rewritten(self):
        # A 206 carries the bytes that its Content-Range names: rewritten, they would be other bytes.
        got = self.fetch(self.nginx.url("/big.txt"), "--range", "100-20099")
        self.assertEqual(got.code, 206)
        self.assertNotEqual(rewritten(self.big[100:20100]), self.big[100:20100])
        self.assertEqual(got.body, self.big[100:20100])
        self.assertEqual(got.header("Content-Range"), f"bytes 100-20099/{len(self.big)}")
        self.assertEqual(got.header("Content-Length"), "20000")
        self.assertEqual(got.header("X-Vorn"), "1", "the header item rewrote the head")

    def test_several_clients_at_once(self):
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda _: proxyrun.curl(self.port, self.nginx.url("/page.html")), range(16)))
        self.assertTrue(all(r is not None and r.body == rewritten(self.text) for r in results))

    def test_the_shipped_sample_configuration(self):
        port = proxyrun.free_port()
        with open(os.path.join(ROOT, "examples", "cfg.json"), encoding="utf-8") as f:
            sample = f.read()
        self.assertIn('"uPort": 8075', sample)
        proxy = proxyrun.Proxy(proxyrun.EXE, sample.replace('"uPort": 8075', f'"uPort": {port}'))
        self.addCleanup(proxy.stop)
        self.assertEqual(proxy.read_start(), proxyrun.start_lines(port))
        self.nginx.put("sample.html", b"<html><head><title>A colour test</title></head><body>colour</body></html>")
        got = proxyrun.curl(port, self.nginx.url("/sample.html"))
        self.assertEqual(got.body, b'<html><head><title>[proxied] A color test</title></head>'
                                   b'<body><p id="vorn">Rewritten by Vorn Proxy</p>color</body></html>')
        self.assertEqual(got.header("X-Rewritten-By"), "Vorn Proxy")
        self.assertEqual(got.header("Content-Length"), str(len(got.body)))
        got = proxyrun.curl(port, self.nginx.url("/sample.html?no-banner"))
        self.assertNotIn(b"Rewritten by", got.body, "the condition tests the URL")
        # Pages and images of today's sizes arrive whole with the sample's buffer limit.
        page = b"<p>A line of a long documentation page.</p>\n" * 16000
        image = bytes(range(256)) * 1600
        self.nginx.put("docs.txt", page)
        self.nginx.put("photo.png", image)
        self.assertGreater(len(page), 700000)
        for name, data in [("docs.txt", page), ("photo.png", image)]:
            got = proxyrun.curl(port, self.nginx.url("/" + name))
            self.assertIsNotNone(got, name)
            self.assertEqual((got.code, got.body == data), (200, True), name)


class ScriptedOriginTest(ProxyCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.origin = origin.ScriptedOrigin()

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()
        super().tearDownClass()

    def script(self, path, reply):
        self.origin.replies[path] = reply
        return self.origin.url(path)

    def test_chunked_body_arrives_dechunked_and_rewritten(self):
        url = self.script("/chunked", origin.Reply.chunked([b"10-", b"20 a.b", b" tail" * 1000]))
        got = self.fetch(url)
        self.assertEqual(got.code, 200)
        self.assertEqual(got.body, b"20-10 [dot]" + b" tail" * 1000)
        self.assertIsNone(got.header("Transfer-Encoding"))

    def test_close_delimited_body(self):
        url = self.script("/close", origin.Reply.close_delimited(b"1-2 " * 5000))
        got = self.fetch(url)
        self.assertEqual(got.body, b"2-1 " * 5000)

    def test_slow_origin_in_small_pieces(self):
        body = b"a.b" + b"x" * 300
        head = f"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {len(body)}\r\n\r\n".encode()
        url = self.script("/slow", origin.Reply.slow(head + body, 50, 0.2))  # longer than the idle limit
        got = self.fetch(url)
        self.assertEqual(got.body, b"[dot]" + b"x" * 300)
        self.assertEqual(got.header("Content-Length"), str(len(got.body)))

    def test_error_statuses_of_the_origin_reach_the_client(self):
        for status in ["404 Not Found", "500 Internal Server Error"]:
            with self.subTest(status):
                url = self.script("/" + status[:3], origin.Reply.with_length(b"a.b 1-2", status))
                got = self.fetch(url)
                self.assertEqual(got.head_lines[0], "HTTP/1.1 " + status)
                self.assertEqual(got.body, b"[dot] 2-1")

    def test_a_redirect_reaches_the_client_without_its_body(self):
        url = self.script("/moved", origin.Reply.with_length(b"a.b", "302 Found", extra="Location: /new\r\n"))
        got = self.fetch(url)
        self.assertEqual(got.head_lines[0], "HTTP/1.1 302 Found")
        self.assertEqual(got.header("Location"), "/new")
        self.assertEqual(got.header("Content-Length"), "0")
        self.assertEqual(got.body, b"")

    def test_origin_that_cannot_be_reached(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            dead = s.getsockname()[1]
        got = self.fetch(f"http://127.0.0.1:{dead}/x")
        self.assertEqual(got.code, 502)
        self.assertEqual(got.header("Content-Length"), str(len(got.body)))

    def test_garbage_from_the_origin(self):
        got = self.fetch(self.script("/garbage", origin.Reply.raw(b"SMTP ready\r\n\r\n")))
        self.assertEqual(got.code, 502)

    def test_silent_origin_is_answered_504_after_the_idle_time(self):
        url = self.script("/silent", origin.Reply.silent(6))
        got = self.fetch(url, timeout=15)
        self.assertEqual(got.code, 504)
        self.proxy.wait_for("no response from server")

    def test_only_cookie_range_and_content_type_are_forwarded(self):
        url = self.script("/post", origin.Reply.with_length(b"ok", content_type="text/plain"))
        got = self.fetch(url, "--data-binary", "a.b=1", "-H", "Content-Type: text/x-test", "-H", "Cookie: k=v",
                         "-H", "X-Secret: 1", "-A", "agent")
        self.assertEqual(got.body, b"ok")
        head = self.origin.requests[-1]
        self.assertTrue(head.startswith("POST /post HTTP/1.1\r\n"), head)
        self.assertIn("\r\nCookie: k=v", head)
        self.assertIn("\r\nContent-Type: text/x-test", head)
        self.assertNotIn("X-Secret", head)
        self.assertNotIn("agent", head)

    def test_methods_other_than_get_and_post_are_501(self):
        url = self.script("/put", origin.Reply.with_length(b"never"))
        got = self.fetch(url, "-X", "PUT")
        self.assertEqual(got.code, 501)
        self.assertEqual(got.body, b"ERROR: Request method [PUT] not implemented.")

    def test_requests_that_are_not_http_urls_are_forbidden(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"GET /local HTTP/1.1\r\nHost: x\r\n\r\n")
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        self.assertTrue(data.startswith(b"HTTP/1.1 403 Forbidden\r\n"), data)


if __name__ == "__main__":
    proxyrun.main()
