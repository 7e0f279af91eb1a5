"""How the whole proxy reads the framing of an origin's response, driven by curl (and python's http.client)
against the scripted origin: status codes, Content-Length values, interim 1xx responses, chunk sizes and
extensions, codings before and after the chunks, partial responses framed by their coding, chunked named
twice, the length that goes out beside a coding, and folded header lines."""

import gzip
import http.client
import unittest

import origin
import proxyrun

BAD_LENGTH = b"Invalid content length recieved from server (Content-Length header)."
BAD_CHUNKS = b"Malformed chunked transfer-encoding received from server."


def chunked_head():
    return b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"


def chunked(data, size):
    return b"".join(b"%x\r\n%s\r\n" % (len(data[i:i + size]), data[i:i + size])
                    for i in range(0, len(data), size)) + b"0\r\n\r\n"


# An item on the head that gives a "Content-Length" to the heads that ask for one by a field of their own,
# so that the rewriting stage's head can be seen framed; no other head has that field.
ITEMS = [{"szSearch": "X-Stage-Length: 5", "szReplace": "Content-Length: 5", "szSearchIn": "ESF_Headers"}]


class FramingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proxyrun.require("curl")
        cls.origin = origin.ScriptedOrigin()
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(cls.port, items=ITEMS, verbosity=1))
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.origin.stop()

    def tearDown(self):
        self.assertIsNone(self.proxy.proc.poll(), "the proxy must keep running")

    def fetch_raw(self, path, data):
        """Scripts data as the origin's whole answer on path and fetches it through the proxy."""
        self.origin.replies[path] = origin.Reply.raw(data)
        got = proxyrun.curl(self.port, self.origin.url(path))
        self.assertIsNotNone(got, f"curl got no complete response for {path}")
        return got

    def get_with_http_client(self, path, headers=None):
        """GET of path through the proxy with python's http.client, which must parse the response:
        (status, header list, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            conn.request("GET", self.origin.url(path), headers=headers or {})
            response = conn.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            conn.close()

    def assert_bad_gateway(self, got, message):
        self.assertEqual(got.head_lines[0], "HTTP/1.1 502 Bad Gateway")
        self.assertEqual(got.body, message)
        self.assertEqual(got.header("Content-Length"), str(len(message)))

    def test_status_code_is_exactly_three_digits(self):
        for number, status in enumerate(["2000 OK", "2061", "20 OK"]):
            with self.subTest(status):
                got = self.fetch_raw(f"/status-{number}",
                                     f"HTTP/1.1 {status}\r\nContent-Length: 2\r\n\r\nok".encode())
                self.assert_bad_gateway(got, b"No Status Code in Status Line.")

    def test_content_length_that_is_not_a_decimal_number_is_502(self):
        for name, value in [("negative", "-5"), ("twenty-digits", "99999999999999999999"),
                            ("beyond-64-bits", "18446744073709551616"), ("signed", "+5")]:
            with self.subTest(value):
                got = self.fetch_raw(f"/length-{name}",
                                     f"HTTP/1.1 200 OK\r\nContent-Length: {value}\r\n\r\nhello".encode())
                self.assert_bad_gateway(got, BAD_LENGTH)

    def test_interim_responses_are_skipped(self):
        got = self.fetch_raw("/interim", b"HTTP/1.1 100 Continue\r\n\r\n"
                                         b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                                         b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"
                                         b"final")
        self.assertEqual(got.head_lines[0], "HTTP/1.1 200 OK")
        self.assertEqual(got.body, b"final")
        self.assertIsNone(got.header("Link"), "nothing of the interim head reaches the client")
        self.assertEqual([line for line in got.head_lines if line.startswith("HTTP/")], ["HTTP/1.1 200 OK"])

    def test_switching_protocols_stays_refused(self):
        got = self.fetch_raw("/upgrade", b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n")
        self.assert_bad_gateway(got, b"Unsupported HTTP Status code recieved from server.")

    def test_chunk_sizes_with_leading_zeros_and_extensions_after_blanks(self):
        body = (b"00000000000000000004\r\nabcd\r\n"
                b"5 ;name=value\r\nefghi\r\n"
                b"000003\t; x\r\njkl\r\n"
                b"0000 ;last\r\n\r\n")
        got = self.fetch_raw("/chunks", chunked_head() + body)
        self.assertEqual(got.code, 200)
        self.assertEqual(got.body, b"abcdefghijkl")
        self.assertIsNone(got.header("Transfer-Encoding"))

    def test_chunk_size_beyond_64_bits_is_502(self):
        got = self.fetch_raw("/chunks-too-big", chunked_head() + b"000010000000000000000\r\nabcd\r\n0\r\n\r\n")
        self.assert_bad_gateway(got, BAD_CHUNKS)

    def curl_chunked(self, path, fields, body, size):
        """curl's fetch of path, whose origin sends the coding fields and then body in chunks of size
        bytes, and keeps its connection open after the last chunk: the answer must come with that chunk,
        within a second."""
        chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + size]), body[i:i + size])
                          for i in range(0, len(body), size)) + b"0\r\n\r\n"
        self.origin.replies[path] = origin.Reply.raw(
            b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + fields + b"\r\n" + chunks, close=False)
        got = proxyrun.curl(self.port, self.origin.url(path), timeout=10)
        self.assertIsNotNone(got, f"curl got no complete response for {path}")
        self.assertEqual(got.code, 200)
        self.assertLess(got.seconds, 1.0)
        return got

    def test_a_final_chunked_coding_ends_the_body_with_its_last_chunk(self):
        # The chunks are taken off and the coding applied before them kept, which curl then undoes.
        data = b"0123456789abcdef" * 640
        coded = gzip.compress(data)
        for name, fields in [("one-field", b"Transfer-Encoding: gzip, chunked\r\n"),
                             ("two-fields", b"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n")]:
            with self.subTest(name):
                got = self.curl_chunked(f"/coded-{name}", fields, coded, 1000)
                self.assertEqual(got.body, data)
                self.assertEqual([line for line in got.head_lines if line.lower().startswith("transfer-encoding:")],
                                 ["Transfer-Encoding: gzip"])

    def test_a_coding_after_the_chunks_is_read_to_the_close(self):
        # curl reads no chunks that are not the final coding: a raw client, which takes what arrives.
        response = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" +
                    gzip.compress(b"5\r\nhello\r\n0\r\n\r\n"))
        self.origin.replies["/chunked-gzip"] = origin.Reply.raw(response)
        got = proxyrun.exchange(self.port, f"GET {self.origin.url('/chunked-gzip')} HTTP/1.1\r\n\r\n".encode())
        self.assertEqual(got.ending, "close")
        head, _, body = got.data.partition(b"\r\n\r\n")
        self.assertIn(b"\r\nTransfer-Encoding: chunked, gzip\r\n", head + b"\r\n")
        self.assertEqual(body, response.partition(b"\r\n\r\n")[2])

    def test_a_browsers_open_range_answered_chunked_is_framed_by_its_chunks(self):
        # What a streaming server may answer to a browser's "Range: bytes=0-" for audio or video: the
        # whole file as a 206, chunked, the connection kept open. The chunks frame it, not the range.
        data = b"0123456789"
        chunks = b"4\r\n0123\r\n4\r\n4567\r\n2\r\n89\r\n0\r\n\r\n"
        self.origin.replies["/media-chunked"] = origin.Reply.raw(
            b"HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Range: bytes 0-9/10\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n" + chunks, close=False)
        got = proxyrun.curl(self.port, self.origin.url("/media-chunked"), "-H", "Range: bytes=0-", timeout=10)
        self.assertIsNotNone(got, "curl got no complete response")
        self.assertEqual(got.code, 206)
        self.assertLess(got.seconds, 1.0)
        self.assertEqual(got.body, data)
        self.assertEqual(got.header("Content-Range"), "bytes 0-9/10")
        self.assertIsNone(got.header("Transfer-Encoding"))
        self.assertIsNone(got.header("Content-Length"))
        self.assertIn("Range: bytes=0-", self.origin.requests[-1].split("\r\n"))

    def test_a_partial_response_with_another_final_coding_is_read_to_the_close(self):
        # The coded body is longer than the range it holds: it ends with the origin's close, and goes out
        # whole under its coding, framed by the close.
        data = b"0123456789"
        coded = gzip.compress(data, mtime=0)
        self.assertGreater(len(coded), len(data))
        self.origin.replies["/media-gzip"] = origin.Reply.raw(
            b"HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: gzip\r\n"
            b"Content-Range: bytes 0-9/100\r\n\r\n" + coded)
        status, headers, body = self.get_with_http_client("/media-gzip", {"Range": "bytes=0-"})
        self.assertEqual(status, 206)
        self.assertEqual(body, coded)
        self.assertEqual(gzip.decompress(body), data)
        fields = {name.lower(): value for name, value in headers}
        self.assertEqual(fields.get("transfer-encoding"), "gzip")
        self.assertEqual(fields.get("content-range"), "bytes 0-9/100")
        self.assertNotIn("content-length", fields)

    def test_chunked_named_twice_is_one_chunked_coding(self):
        data = b"0123456789abcdef" * 64
        for name, fields in [("two-fields", b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"),
                             ("one-field", b"Transfer-Encoding: chunked, Chunked\r\n")]:
            with self.subTest(name):
                path = f"/chunked-twice-{name}"
                got = self.curl_chunked(path, fields, data, 100)
                self.assertEqual(got.body, data)
                self.assertIsNone(got.header("Transfer-Encoding"))
                status, headers, body = self.get_with_http_client(path)
                self.assertEqual((status, body), (200, data))
                self.assertNotIn("transfer-encoding", [name.lower() for name, _ in headers])

    def test_a_head_that_keeps_a_coding_goes_out_without_a_length(self):
        # The close frames a body whose head keeps a coding, so no "Content-Length" may go out beside it,
        # whatever length the origin or an item on the head gave; a head left without a coding has the
        # length of the body. curl undoes a gzip coding; http.client reads the coded bytes as they are.
        data = b"0123456789abcdef" * 200
        coded = gzip.compress(data, mtime=0)
        coded_chunks = gzip.compress(chunked(data, 1000), mtime=0)
        rows = [  # name, fields, body as sent, Transfer-Encoding out, what http.client reads, what curl reads
            ("gzip, chunked with a length", b"Transfer-Encoding: gzip, chunked\r\nContent-Length: 999\r\n",
             chunked(coded, 1000), "gzip", coded, data),
            ("chunked, gzip with a length", b"Transfer-Encoding: chunked, gzip\r\nContent-Length: 999\r\n",
             coded_chunks, "chunked, gzip", coded_chunks, None),
            ("gzip with a length", b"Transfer-Encoding: gzip\r\nContent-Length: 10\r\n", coded, "gzip", coded,
             data),
            ("gzip without a length", b"Transfer-Encoding: gzip\r\n", coded, "gzip", coded, data),
            ("gzip with a length from an item on the head", b"Transfer-Encoding: gzip\r\nX-Stage-Length: 5\r\n",
             coded, "gzip", coded, data),
            ("chunked alone with a length", b"Transfer-Encoding: chunked\r\nContent-Length: 999\r\n",
             chunked(data, 1000), None, data, data),
            # One length in two fields, which the proxy reads as one: it goes out in one field.
            ("one length in two fields", b"Content-Length: 3200\r\nContent-Length: 03200\r\n", data, None, data,
             data),
        ]
        for number, (name, fields, body, coding, read, curled) in enumerate(rows):
            with self.subTest(name):
                path = f"/length-beside-a-coding-{number}"
                self.origin.replies[path] = origin.Reply.raw(
                    b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + fields + b"\r\n" + body)
                status, headers, got = self.get_with_http_client(path)
                self.assertEqual((status, got), (200, read))
                self.assertEqual([value for key, value in headers if key.lower() == "transfer-encoding"],
                                 [coding] if coding else [])
                self.assertEqual([value for key, value in headers if key.lower() == "content-length"],
                                 [] if coding else [str(len(read))])
                if curled is not None:
                    fetched = proxyrun.curl(self.port, self.origin.url(path))
                    self.assertIsNotNone(fetched, f"curl got no complete response for {path}")
                    self.assertEqual(fetched.code, 200)
                    self.assertEqual(fetched.body, curled)
                    self.assertEqual(fetched.header("Transfer-Encoding"), coding)
                    self.assertEqual(fetched.header("Content-Length"), None if coding else str(len(read)))

    def test_folded_header_line_is_joined_to_the_one_before(self):
        got = self.fetch_raw("/folded", b"HTTP/1.1 200 OK\r\nX-Long: one\r\n two\r\n\tthree\r\n"
                                        b"Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nok")
        self.assertEqual(got.code, 200)
        self.assertEqual(got.header("X-Long"), "one two three")
        self.assertEqual([line for line in got.head_lines if line[:1] in (":", " ", "\t")], [])
        self.assertEqual(got.body, b"ok")


if __name__ == "__main__":
    proxyrun.main()
