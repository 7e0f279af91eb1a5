"""Runs the built proxy as a child process in a temporary working directory and reads its console."""

import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import origin
from origin import free_port  # noqa: F401  (the tests pick their proxy ports with it)


def require(tool):
    """Skips the calling test when a program it drives is not installed (scripts/setup --tests installs them)."""
    if not (shutil.which(tool) or os.access(tool, os.X_OK)):
        raise unittest.SkipTest(f"{tool} is not installed (scripts/setup --tests installs it)")


def preload_env(library):
    """The environment that puts library in front of the C library's calls (LD_PRELOAD) in the program.
    A sanitizer build checks that its runtime is loaded first, which a preloaded library is not; that
    check is switched off."""
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return {"LD_PRELOAD": library, "ASAN_OPTIONS": asan}


def config(port, items=(), verbosity=0, categorize=0, **main):
    """The text of a cfg.json: the "main" keys (more of them, or other values, through main) and the
    rewriting items."""
    keys = {"uPort": port, "uVerbosityLevel": verbosity, "bCategorizeVerbosity": categorize}
    keys.update(main)
    return json.dumps({"main": keys, "items": list(items)}, indent=2)


def start_lines(port):
    """The console lines of a clean start with nothing printed by the servers."""
    return [f"Proxy port number is: {port}\n", "Entering message loop, use Ctrl+C to terminate...\n", "\n"]


class Proxy:
    """The proxy program started in a fresh working directory, optionally holding cfg_text as cfg.json.
    prepare, when given, is called with the working directory before the program starts (to put
    something other than a plain file there).

    Output lines (standard output and standard error together) are collected by a reader thread; or,
    with output (a file name in the working directory), written to that file, which wait_output reads
    (then there is no reader, and read_line sees the end of the output at once); or, with output_fd (an
    open descriptor, such as a pipe's writing end), written there, for the test to read or not.
    """

    def __init__(self, exe, cfg_text=None, env=None, prepare=None, output=None, output_fd=None):
        self.workdir = tempfile.mkdtemp(prefix="vorn-proxy-")
        if cfg_text is not None:
            with open(os.path.join(self.workdir, "cfg.json"), "w", encoding="utf-8") as f:
                f.write(cfg_text)
        if prepare:
            prepare(self.workdir)
        child_env = dict(os.environ)
        child_env.pop("DISPLAY", None)  # the console program; desktop tests set their own
        if env:
            child_env.update(env)
        self.lines = queue.Queue()
        self.seen = []
        self.output = None
        if output_fd is not None:
            self.proc = subprocess.Popen([exe], cwd=self.workdir, stdin=subprocess.PIPE, stdout=output_fd,
                                         stderr=output_fd, env=child_env)
            self._reader = None
            self.lines.put(None)
        elif output is None:
            self.proc = subprocess.Popen([exe], cwd=self.workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, env=child_env)
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()
        else:
            self.output = os.path.join(self.workdir, output)
            with open(self.output, "wb") as out:
                self.proc = subprocess.Popen([exe], cwd=self.workdir, stdin=subprocess.PIPE, stdout=out,
                                             stderr=subprocess.STDOUT, env=child_env)
            self._reader = None
            self.lines.put(None)

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace"))
        self.lines.put(None)

    def read_line(self, timeout=10.0):
        """The next output line with its line end, or None at the end of the output."""
        line = self.lines.get(timeout=timeout)
        if line is not None:
            self.seen.append(line)
        return line

    def read_lines(self, count, timeout=10.0):
        return [self.read_line(timeout) for _ in range(count)]

    def wait_for(self, text, timeout=10.0):
        """Reads lines until one contains text; returns it. Fails on timeout or end of output."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line with {text!r}; seen: {self.seen[-20:]}")
            try:
                line = self.read_line(left)
            except queue.Empty:
                continue  # the deadline test above fails it
            if line is None:
                raise AssertionError(f"output ended before {text!r}; seen: {self.seen[-20:]}")
            if text in line:
                return line

    def wait_output(self, text, timeout=10.0):
        """With an output file: waits until it holds text. Fails when the program ended first or on
        timeout, showing the end of the file."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.output, "rb") as f:
                held = f.read().decode("utf-8", "replace")
            if text in held:
                return
            if self.proc.poll() is not None or time.monotonic() > deadline:
                state = "ended" if self.proc.poll() is not None else "still running"
                raise AssertionError(f"no {text!r} in the output (program {state}): {held[-2000:]!r}")
            time.sleep(0.02)

    def write_cfg(self, cfg_text):
        """Replaces cfg.json in the working directory (for a reload from the tray menu)."""
        path = os.path.join(self.workdir, "cfg.json")
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(cfg_text)
        os.replace(path + ".new", path)

    def read_start(self, timeout=10.0):
        """Reads the banner, the version line and the empty line after it, then every line up to the
        empty line after "Entering message loop"; returns the lines after the first three. Fails when
        the start-up lines are not there."""
        banner, version, empty = self.read_lines(3, timeout)
        if banner != "Vorn Proxy\n" or not (version or "").startswith("Version: 1.0 (") or empty != "\n":
            raise AssertionError(f"not the start-up lines: {[banner, version, empty]!r}")
        rest = [self.wait_for("Entering message loop, use Ctrl+C to terminate...", timeout)]
        rest.append(self.read_line(timeout))
        if rest[-1] != "\n":
            raise AssertionError(f"no empty line after the loop line: {rest[-1]!r}")
        return self.seen[3:]

    def rest(self, timeout=10.0):
        """Every further line up to the end of the output."""
        lines = []
        while (line := self.read_line(timeout)) is not None:
            lines.append(line)
        return lines

    def wait_exit(self, timeout=10.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        if self._reader:
            self._reader.join(timeout=10)
        for pipe in (self.proc.stdin, self.proc.stdout):
            if pipe:
                pipe.close()
        shutil.rmtree(self.workdir, ignore_errors=True)


class Fetched:
    """One response as curl got it: status code, header lines (without line ends), body bytes, and the
    seconds from curl's start of the transfer to its end."""

    def __init__(self, code, head_lines, body, seconds):
        self.code = code
        self.head_lines = head_lines
        self.body = body
        self.seconds = seconds

    def header(self, name):
        """The value of the first header of that name (any case), or None."""
        for line in self.head_lines[1:]:
            key, _, value = line.partition(":")
            if key.strip().lower() == name.lower():
                return value.strip()
        return None


def curl(proxy_port, url, *options, timeout=30):
    """Fetches url through the proxy on proxy_port with curl; Fetched, or None when curl failed (no
    response at all, or a connection cut before the response was complete)."""
    tmp = tempfile.mkdtemp(prefix="vorn-curl-")
    try:
        head_path = os.path.join(tmp, "head")
        body_path = os.path.join(tmp, "body")
        done = subprocess.run(["curl", "--silent", "--proxy", f"http://127.0.0.1:{proxy_port}", "--noproxy", "",
                               "--max-time", str(timeout), "--dump-header", head_path, "--output", body_path,
                               "--write-out", "%{http_code} %{time_total}", *options, url],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout + 10)
        if done.returncode != 0:
            return None
        with open(head_path, "rb") as f:
            head_lines = f.read().decode("latin-1").split("\r\n")
        with open(body_path, "rb") as f:
            body = f.read()
        code, seconds = done.stdout.decode().split()
        return Fetched(int(code), [l for l in head_lines if l], body, float(seconds))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CURL_OK = 0
CURL_PARTIAL_FILE = 18  # the connection ended before the announced length
CURL_HTTP_ERROR = 22  # with --fail-with-body: a status of 400 or more
CURL_EMPTY_REPLY = 52  # the connection closed without a byte of a response


class Curled:
    """What one curl run with --fail-with-body left: its exit code, the status it saw (0 for none), the
    header lines (without line ends; empty when curl saw no head), the body bytes and the seconds the
    run took."""

    def __init__(self, exit_code, status, head_lines, body, seconds):
        self.exit_code = exit_code
        self.status = status
        self.head_lines = head_lines
        self.body = body
        self.seconds = seconds

    def header(self, name):
        """The value of the first header of that name (any case), or None."""
        return Fetched(self.status, self.head_lines, self.body, self.seconds).header(name)


def curl_fail(proxy_port, url, *options, timeout=30, proxy_host="127.0.0.1", prefix=()):
    """Fetches url through the proxy at proxy_host:proxy_port with curl --fail-with-body (exit code 22 for
    a status of 400 or more, the body kept all the same); a Curled whatever curl's end. prefix is put in
    front of the command (to run curl in another network namespace)."""
    tmp = tempfile.mkdtemp(prefix="vorn-curl-")
    try:
        head_path = os.path.join(tmp, "head")
        body_path = os.path.join(tmp, "body")
        started = time.monotonic()
        done = subprocess.run([*prefix, "curl", "--silent", "--fail-with-body",
                               "--proxy", f"http://{proxy_host}:{proxy_port}", "--noproxy", "", "--max-time", str(timeout),
                               "--dump-header", head_path, "--output", body_path, "--write-out", "%{http_code}",
                               *options, url],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout + 10)
        seconds = time.monotonic() - started
        head_lines, body = [], b""
        if os.path.exists(head_path):
            with open(head_path, "rb") as f:
                head_lines = [line for line in f.read().decode("latin-1").split("\r\n") if line]
        if os.path.exists(body_path):
            with open(body_path, "rb") as f:
                body = f.read()
        return Curled(done.returncode, int(done.stdout.decode() or "0"), head_lines, body, seconds)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def at_once(count, client):
    """Calls client() count times, each on a thread of its own, all at once; the results in order."""
    got = [None] * count

    def one(i):
        got[i] = client()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return got


def curl_together(proxy_port, url, count, timeout=30):
    """count fetches of url through the proxy on proxy_port, all at once; the results of curl() in order."""
    return at_once(count, lambda: curl(proxy_port, url, timeout=timeout))


def resident_bytes(pid):
    """The resident size (RSS) of process pid."""
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_resident_while(pid, action):
    """Runs action() while sampling the resident size of process pid every 10 ms; (what action
    returned, the highest size seen)."""
    peak = [resident_bytes(pid)]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], resident_bytes(pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        result = action()
    finally:
        done.set()
        sampler.join()
    return result, max(peak[0], resident_bytes(pid))


class Exchanged:
    """What a raw client got: the bytes that arrived, and how the connection ended: "close" (the peer
    closed it), "reset" (a reset; the bytes are those read before it) or "timeout" (still open).
    send_error names the error that stopped its sending (a reset that came after the end of the stream
    shows only there), None when every byte went out."""

    def __init__(self, data, ending, send_error=None):
        self.data = data
        self.ending = ending
        self.send_error = send_error


def exchange(proxy_port, data, timeout=10.0, rate=None, paced_from=0):
    """Sends data to the proxy on proxy_port over a connection of its own (from a thread, so that a proxy
    that answers before it has read everything is heard) and reads until the proxy closes the
    connection, resets it, or timeout seconds passed. With rate, the bytes from paced_from on go out at
    that many bytes per second (in pieces of 64 KB), the ones before at once."""
    with socket.create_connection(("127.0.0.1", proxy_port), timeout=timeout) as s:
        send_error = []

        def send():
            try:
                if rate is None:
                    s.sendall(data)
                    return
                s.sendall(data[:paced_from])
                started = time.monotonic()
                for at in range(paced_from, len(data), 65536):
                    s.sendall(data[at:at + 65536])
                    time.sleep(max(0.0, started + (at + 65536 - paced_from) / rate - time.monotonic()))
            except OSError as e:
                # the proxy closed or reset the connection while the data was still going out
                send_error.append(type(e).__name__)

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        received = b""
        deadline = time.monotonic() + timeout
        ending = "timeout"
        while (left := deadline - time.monotonic()) > 0:
            s.settimeout(left)
            try:
                piece = s.recv(65536)
            except socket.timeout:
                break
            except ConnectionResetError:
                ending = "reset"
                break
            if not piece:
                ending = "close"
                break
            received += piece
        sender.join(timeout=timeout)
        return Exchanged(received, ending, send_error[0] if send_error else None)


def pattern(size):
    """size bytes of the alphabet over and over: a body whose every byte shows where it stands."""
    return bytes(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(size))


class ScriptedCase(unittest.TestCase):
    """A scripted origin (origin.ScriptedOrigin) for the class, and curl through the proxy that a
    subclass starts as self.proxy on self.port (for the class or for each case)."""

    port = None

    @classmethod
    def setUpClass(cls):
        require("curl")
        cls.origin = origin.ScriptedOrigin()

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def script(self, path, reply):
        self.origin.replies[path] = reply
        return self.origin.url(path)

    def fetch(self, path, reply, *options, timeout=30):
        return curl_fail(self.port, self.script(path, reply), *options, timeout=timeout)

    def assert_whole(self, got, body):
        """A 200 with exactly body (curl content with it) and no chunked coding left in the head."""
        self.assertEqual((got.exit_code, got.status), (CURL_OK, 200), got.head_lines)
        self.assertEqual(got.body, body)
        self.assertIsNone(got.header("Transfer-Encoding"))

    def assert_still_serving(self):
        url = self.script("/after", origin.Reply.with_length(b"still here", content_type="text/plain"))
        got = curl_fail(self.port, url)
        self.assertEqual((got.exit_code, got.status, got.body), (CURL_OK, 200, b"still here"))

    def tearDown(self):
        self.assertIsNone(self.proxy.proc.poll(), "the proxy must keep running")


class Streamer(threading.Thread):
    """A client that asks for url through the proxy on proxy_port (or sends request, bytes of a request
    of the test's own) and then sends bytes without pause, never reading, until halt is set, the
    connection fails, or (should a test go wrong) 90 seconds passed. sent counts the bytes the
    connection took; ended is when the connection failed (time.monotonic()), None until then."""

    def __init__(self, proxy_port, url=None, request=None):
        super().__init__(daemon=True)
        self.proxy_port = proxy_port
        self.request = request if request is not None else \
            f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\n\r\n".encode()
        self.sent = 0
        self.ended = None
        self.halt = threading.Event()

    def run(self):
        with socket.create_connection(("127.0.0.1", self.proxy_port)) as s:
            s.sendall(self.request)
            s.settimeout(0.2)
            junk = b"z" * 65536
            deadline = time.monotonic() + 90
            while not self.halt.is_set() and time.monotonic() < deadline:
                try:
                    self.sent += s.send(junk)
                except socket.timeout:
                    continue
                except OSError:
                    self.ended = time.monotonic()
                    break

    def stop(self):
        self.halt.set()
        self.join(timeout=10)


# The exit code that tells CTest a script did not run all of its cases (SKIP_RETURN_CODE of
# vorn_program_test, tests/CMakeLists.txt); 77 as for automake's test drivers.
SKIPPED_EXIT_CODE = 77


def main():
    """Runs the unittest cases of the calling script; the proxy executable is the first argument.

    Exits 1 when a case failed or raised (whatever else was skipped), else SKIPPED_EXIT_CODE when any
    case or class was skipped, else 0. CTest keeps one result per script, and "Passed" there says that
    every case of it ran: a script of which only some cases ran is reported as skipped, not as passed,
    so that a run without root or without a tool does not look like a full run. Its output lists which
    cases ran and which were skipped, with the reasons. A script that ran no case and skipped none
    fails: it tested nothing."""
    global EXE
    EXE = sys.argv.pop(1)
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        print(f"Skipped: {len(result.skipped)} (the script exits {SKIPPED_EXIT_CODE}: not every case ran)",
              file=sys.stderr)
        sys.exit(SKIPPED_EXIT_CODE)
    if result.testsRun == 0:
        print("no case ran", file=sys.stderr)
        sys.exit(1)


EXE = None
