"""How the program ends on SIGTERM, SIGINT and "Exit", and the order of its two output streams.

Standard output is written once per pass of the main loop. A stop signal ends the process by the
signal's default action (the exit status names it; no shutdown, no "exiting..."), promptly also in the
middle of a pass that a long rewrite holds up, and only after every line printed before it has been
written out, whether the output goes to a pipe or to a file. A line on standard error comes after the
lines printed to standard output before it.

However the program ends, a client in the middle of its response is reset, so that it does not take the
part it got for the whole (a response framed by the close would otherwise end cleanly), and a client
whose whole response went out reads it whole: also one that left it unread until after the end (a page,
and the proxy's own answers 403, 400 and 502).
"""

import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import desktop_test
import origin
import proxyrun
import slowreader
import wordlist

GONE_WITHIN = 1.0  # seconds from the signal to the end of the process
# An alternation of 1000 words over 3 MB: a rewrite of some seconds, the main loop held up meanwhile.
PAGE_WORDS = 1000
PAGE_SIZE = 3 * 1000 * 1000
SLOW_ITEM = {"szSearch": wordlist.alternation(PAGE_WORDS), "szReplace": "<\\0>"}
REWRITE_CPU_SECONDS = 0.5  # CPU time of the proxy after the request that shows it is rewriting
# Pages that slow readers are in the middle of when the program ends: 1 MB at 100 KB/s takes 10 s.
SLOW_PAGE = bytes(range(256)) * (1000 * 1000 // 256)
SLOW_RATE = 100 * 1000
SLOW_RECEIVE_BUFFER = 32768  # so that what waits in a reader's system after the end is read at once
HELD_PAGE = (bytes(range(256)) * 235)[:60 * 1000]
# Read by a client that leaves its answer unread until this long after the end of the program.
HELD_UNTIL_AFTER_THE_END = 1.0
# From the moment the last held answer is all in its client's socket to the stop: the pass that handed
# its last byte over has ended by then, and the close timer of the file server's answer (1 s) has not
# run.
HELD_SETTLE = 0.1


def cpu_seconds(pid):
    """utime + stime of the process, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def waits_in_pipe_write(pid):
    """Whether the main thread of process pid waits in the kernel's write to a pipe."""
    with open(f"/proc/{pid}/wchan") as f:
        return "pipe" in f.read()


def output_lines(proxy):
    """Every line the ended program wrote (standard output and standard error together)."""
    if proxy.output:
        with open(proxy.output, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines(keepends=True)
    proxy.rest()
    return proxy.seen


def wait_started(proxy):
    if proxy.output:
        proxy.wait_output("Entering message loop")
    else:
        proxy.read_start()


def stop(proxy, signum):
    """Sends signum to the program and waits for its end: (exit status, seconds it took)."""
    sent = time.monotonic()
    proxy.proc.send_signal(signum)
    code = proxy.proc.wait(timeout=10)
    return code, time.monotonic() - sent


class Readers:
    """Clients of the proxy at port, each reading the page at its URL in a thread of its own
    (slowreader.read); received[url] counts the bytes each has so far, results[url] is what each got."""

    def __init__(self, port, urls, rate):
        self.received = dict.fromkeys(urls, 0)
        self.results = {}
        self.threads = [threading.Thread(target=self._read, args=(port, url, rate), daemon=True) for url in urls]
        for thread in self.threads:
            thread.start()

    def _read(self, port, url, rate):
        def progress(count):
            self.received[url] = count
        self.results[url] = slowreader.read("127.0.0.1", port, url, rate, receive_buffer=SLOW_RECEIVE_BUFFER,
                                            timeout=30, progress=progress)

    def join(self):
        for thread in self.threads:
            thread.join(timeout=40)
        return self.results


def serve_slow_pages(scripted):
    """Pages for the readers: the slow page chunked (so it goes out de-chunked, framed by the close) and
    with its length; binary, so that no item rewrites them. Returns {path: the body the client should
    get}."""
    chunks = [SLOW_PAGE[i:i + 16384] for i in range(0, len(SLOW_PAGE), 16384)]
    binary = "application/octet-stream"
    scripted.replies["/chunked"] = origin.Reply.chunked(chunks, content_type=binary)
    scripted.replies["/length"] = origin.Reply.with_length(SLOW_PAGE, content_type=binary)
    return {"/chunked": SLOW_PAGE, "/length": SLOW_PAGE}


def held_answers(scripted):
    """The answers that clients hold unread through the end: {name: (request, the whole answer as a
    pattern of bytes)}, in the order they are asked for. A binary page, so that no item rewrites it; a
    502 for an origin whose head has a line without a colon; a 400 for a request line that does not
    parse; the switched-off file server's 403 for a target that is not http:// (its body names the
    second it was made), last, since a close timer ends its connection a second after it went out."""
    scripted.replies["/held"] = origin.Reply.with_length(HELD_PAGE, content_type="application/octet-stream")
    bad_head = (b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nthis line has no colon\r\n"
                b"Content-Length: 5\r\n\r\n")
    scripted.replies["/held-bad-head"] = origin.Reply.raw(bad_head + b"hello")

    def get(url):
        return f"GET {url} HTTP/1.1\r\nHost: origin\r\n\r\n".encode()

    def own(status, body):
        return re.escape(f"HTTP/1.1 {status}\r\nConnection: close\r\nContent-Length: {len(body)}\r\n\r\n"
                         f"{body}".encode())

    forbidden = "ERROR: 403 Forbidden. File Server module is disabled (SRV0004, 1234567890)."
    return {
        "page": (get(scripted.url("/held")),
                 re.escape(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                           b"Content-Length: 60000\r\nConnection: close\r\n\r\n" + HELD_PAGE)),
        "502": (get(scripted.url("/held-bad-head")),
                own("502 Bad Gateway", "Header line without a name before a colon.")),
        "400": (b"GET /\r\n\r\n", own("400 Bad Request", "Request Line has invalid format.")),
        "403": (get("/local"), own("403 Forbidden", forbidden).replace(b"1234567890", rb"\d{10}")),
    }


class HeldAnswer:
    """A client of the proxy at port that sends request and leaves the answer unread in its socket until
    read_to_end."""

    def __init__(self, port, request):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(request)

    def arrived(self):
        """Whether the whole answer (its head, and as many bytes after it as its Content-Length says)
        waits in the socket; nothing is taken from it."""
        try:
            data = self.sock.recv(1 << 20, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        except (BlockingIOError, ConnectionResetError):
            return False
        head, blank, body = data.partition(b"\r\n\r\n")
        length = re.search(rb"\r\nContent-Length: (\d+)(?:\r\n|$)", head)
        return bool(blank and length) and len(body) >= int(length[1])

    def read_to_end(self):
        """(every byte that came, "close" or "reset")."""
        data = b""
        end = "close"
        try:
            while piece := self.sock.recv(65536):
                data += piece
        except ConnectionResetError:
            end = "reset"
        finally:
            self.sock.close()
        return data, end


class StopSignalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.origin = origin.ScriptedOrigin()
        page, _ = wordlist.list_page(PAGE_WORDS, PAGE_SIZE)
        cls.origin.replies["/page"] = origin.Reply.with_length(page, content_type="text/html")
        cls.pages = serve_slow_pages(cls.origin)
        cls.held = held_answers(cls.origin)

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def start(self, output=None, exe=None, **options):
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(exe or proxyrun.EXE, proxyrun.config(port, **options), output=output)
        self.addCleanup(proxy.stop)
        return proxy, port

    def begin_long_rewrite(self, proxy, client, url):
        """Asks for url (the page that the slow item takes seconds to rewrite) and returns once the proxy
        is rewriting it: the pass that took the page in has printed its lines, and the main loop is held
        up."""
        cpu_before = cpu_seconds(proxy.proc.pid)
        client.sendall(f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\n\r\n".encode())
        deadline = time.monotonic() + 30
        while cpu_seconds(proxy.proc.pid) - cpu_before < REWRITE_CPU_SECONDS:
            self.assertLess(time.monotonic(), deadline, "the proxy did not start rewriting")
            time.sleep(0.02)

    def test_lines_printed_before_the_signal_during_a_long_rewrite(self):
        url = self.origin.url("/page")
        for signum in (signal.SIGTERM, signal.SIGINT):
            for output in (None, "output.txt"):
                with self.subTest(signal=signum.name, output="file" if output else "pipe"):
                    proxy, port = self.start(output, items=[SLOW_ITEM], uRemoteSrvBfrLimit=2 * PAGE_SIZE)
                    wait_started(proxy)
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
                        self.begin_long_rewrite(proxy, client, url)
                        code, seconds = stop(proxy, signum)
                        try:
                            answer = client.recv(65536)
                        except ConnectionResetError:
                            answer = None
                    self.assertEqual(code, -signum)
                    self.assertLess(seconds, GONE_WITHIN)
                    self.assertIsNone(answer, "a reset: the signal came before the rewrite ended")
                    lines = output_lines(proxy)
                    self.assertEqual(lines[0], "Vorn Proxy\n")
                    self.assertEqual(lines[3:], proxyrun.start_lines(port) + [
                        f"Proxy: new client, id:1, rq: [{url}]\n", "Proxy: got all headers, id:1\n"])

    def start_readers(self, port):
        """Readers of every slow page; returns once each has a part of its own."""
        readers = Readers(port, [self.origin.url(path) for path in self.pages], SLOW_RATE)
        deadline = time.monotonic() + 10
        while min(readers.received.values()) < 4 * SLOW_RECEIVE_BUFFER:
            self.assertLess(time.monotonic(), deadline, f"the pages did not come: {readers.received}")
            time.sleep(0.02)
        return readers

    def check_readers(self, results):
        """A slow reader got a part of its page and then a reset."""
        for path, page in self.pages.items():
            result = results[self.origin.url(path)]
            with self.subTest(page=path):
                self.assertEqual(result["end"], "reset", f"{len(result['body'])} bytes, then {result['end']}")
                self.assertLess(len(result["body"]), len(page))
                self.assertTrue(page.startswith(result["body"].encode("latin-1")))

    def hold_answers(self, port):
        """Clients that ask for the held answers, one after another, and read nothing; returns {name:
        client} once every answer is all in its client's socket, and the pass that handed the last one
        over has ended."""
        held = {}
        for name, (request, _) in self.held.items():
            client = held[name] = HeldAnswer(port, request)
            self.addCleanup(client.sock.close)
            deadline = time.monotonic() + 10
            while not client.arrived():
                self.assertLess(time.monotonic(), deadline, f"the {name} answer did not come")
                time.sleep(0.01)
        time.sleep(HELD_SETTLE)
        return held

    def check_held(self, held, ended):
        """Each held answer, read from HELD_UNTIL_AFTER_THE_END seconds after the program ended (at the
        monotonic time ended), is whole, byte for byte, and followed by a clean end."""
        time.sleep(max(0.0, ended + HELD_UNTIL_AFTER_THE_END - time.monotonic()))
        for name, client in held.items():
            data, end = client.read_to_end()
            with self.subTest(answer=name):
                self.assertEqual(end, "close", f"{len(data)} bytes, then {end}")
                self.assertIsNotNone(re.fullmatch(self.held[name][1], data, re.DOTALL),
                                     f"{len(data)} bytes: {data[:200]!r}")

    def test_clients_in_the_middle_of_a_response_are_reset(self):
        # Also while a long rewrite for another client holds up the main loop, and that client, whose
        # response has not begun, is reset too.
        for signum in (signal.SIGTERM, signal.SIGINT):
            for rewriting in (False, True):
                with self.subTest(signal=signum.name, rewriting=rewriting):
                    proxy, port = self.start(items=[SLOW_ITEM], uRemoteSrvBfrLimit=2 * PAGE_SIZE)
                    proxy.read_start()
                    readers = self.start_readers(port)
                    held = self.hold_answers(port)
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
                        if rewriting:
                            self.begin_long_rewrite(proxy, client, self.origin.url("/page"))
                        code, seconds = stop(proxy, signum)
                        ended = time.monotonic()
                        if rewriting:
                            self.assertRaises(ConnectionResetError, client.recv, 65536)
                    self.assertEqual(code, -signum)
                    self.assertLess(seconds, GONE_WITHIN)
                    self.check_readers(readers.join())
                    self.check_held(held, ended)

    def test_exit_resets_the_clients_in_the_middle_of_a_response(self):
        # The scripted user chooses "Exit" some 150 passes (over 2 s) after the start, while the slow
        # readers are a fifth of the way through their pages, about a second after the held answers went
        # out: the 403 may have been closed by its close timer by then.
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port, uRemoteSrvBfrLimit=2 * len(SLOW_PAGE)),
                               env={"VORN_UI_SCRIPT": "wait:150;rclick;menu:Exit;box:ok"})
        self.addCleanup(proxy.stop)
        proxy.read_start()
        readers = self.start_readers(port)
        held = self.hold_answers(port)
        self.assertEqual(proxy.wait_exit(timeout=20), 0)
        ended = time.monotonic()
        self.assertIn("exiting...\n", proxy.rest())
        self.check_readers(readers.join())
        self.check_held(held, ended)

    def test_a_pipe_that_nobody_reads_does_not_hold_the_end(self):
        # Output into a pipe of one page that nobody reads: the pass that printed the request's dump
        # waits in its write with the stream held, so the signal's own write of the stream waits too.
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        size = fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        port = proxyrun.free_port()
        try:
            proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port, verbosity=99), output_fd=write_end)
        finally:
            os.close(write_end)
        self.addCleanup(proxy.stop)
        deadline = time.monotonic() + 10
        while True:
            try:
                client = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except ConnectionRefusedError:
                self.assertLess(time.monotonic(), deadline, "the proxy did not start")
                time.sleep(0.02)
        with client:
            filler = "X-Filler: " + "f" * (4 * size) + "\r\n"
            client.sendall(f"GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n{filler}\r\n".encode())
            while not waits_in_pipe_write(proxy.proc.pid):
                self.assertLess(time.monotonic(), deadline, "the proxy's write did not wait for the pipe")
                time.sleep(0.02)
            code, seconds = stop(proxy, signal.SIGTERM)
        self.assertEqual(code, -signal.SIGTERM)
        self.assertLess(seconds, GONE_WITHIN)

    def test_a_signal_ignored_at_the_start_stays_ignored(self):
        # As a shell script's background job starts: SIGINT ignored.
        folder = tempfile.mkdtemp(prefix="vorn-ignoring-")
        self.addCleanup(shutil.rmtree, folder, True)
        wrapper = os.path.join(folder, "ignore-int.sh")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\ntrap '' INT\nexec '{proxyrun.EXE}'\n")
        os.chmod(wrapper, 0o755)
        proxy, port = self.start(exe=wrapper)
        proxy.read_start()
        proxy.proc.send_signal(signal.SIGINT)
        with self.assertRaises(subprocess.TimeoutExpired, msg="SIGINT ended the program"):
            proxy.proc.wait(timeout=GONE_WITHIN)
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass  # the loop serves on
        code, seconds = stop(proxy, signal.SIGTERM)
        self.assertEqual(code, -signal.SIGTERM)
        self.assertLess(seconds, GONE_WITHIN)

    def test_a_line_on_standard_error_comes_after_the_lines_printed_before_it(self):
        # A UI script with a bad step is reported on standard error when the tray is made, after the
        # banner and the version line, which wait in standard output's buffer for the first pass.
        for output in (None, "output.txt"):
            with self.subTest(output="file" if output else "pipe"):
                port = proxyrun.free_port()
                proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port), output=output,
                                       env={"VORN_UI_SCRIPT": "wait:1;bogus"})
                self.addCleanup(proxy.stop)
                wait_started(proxy)
                self.assertEqual(stop(proxy, signal.SIGTERM)[0], -signal.SIGTERM)
                lines = output_lines(proxy)
                self.assertEqual(lines[0], "Vorn Proxy\n")
                self.assertTrue(lines[1].startswith("Version: 1.0 ("), lines)
                self.assertEqual(lines[2:], ["\n", "VORN_UI_SCRIPT: bad step [bogus], the script is ignored\n"]
                                 + proxyrun.start_lines(port))

    def test_a_message_of_the_ui_library_comes_after_the_lines_printed_before_it(self):
        # On a desktop the tray is made by Qt, which warns on standard error that it cannot make the
        # runtime folder it is given.
        desk = desktop_test.Desktop()
        self.addCleanup(desk.stop)
        folder = tempfile.mkdtemp(prefix="vorn-runtime-")
        self.addCleanup(shutil.rmtree, folder, True)
        runtime = os.path.join(folder, "absent", "runtime")
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port),
                               env={"DISPLAY": desk.display, "XDG_RUNTIME_DIR": runtime})
        self.addCleanup(proxy.stop)
        proxy.read_lines(3)
        proxy.wait_for("Entering message loop")
        proxy.read_line()
        self.assertEqual(stop(proxy, signal.SIGTERM)[0], -signal.SIGTERM)
        lines = output_lines(proxy)
        self.assertEqual(lines[2:], ["\n", f"QStandardPaths: error creating runtime directory '{runtime}' "
                                           "(No such file or directory)\n"] + proxyrun.start_lines(port))


if __name__ == "__main__":
    proxyrun.main()
