"""How the program ends on SIGTERM and SIGINT, and the order of its two output streams.

Standard output is written once per pass of the main loop. A stop signal ends the process by the
signal's default action (the exit status names it; no shutdown, no "exiting..."), promptly also in the
middle of a pass that a long rewrite holds up, and only after every line printed before it has been
written out, whether the output goes to a pipe or to a file. A line on standard error comes after the
lines printed to standard output before it.
"""

import fcntl
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import desktop_test
import origin
import proxyrun
import wordlist

GONE_WITHIN = 1.0  # seconds from the signal to the end of the process
# An alternation of 1000 words over 3 MB: a rewrite of some seconds, the main loop held up meanwhile.
PAGE_WORDS = 1000
PAGE_SIZE = 3 * 1000 * 1000
SLOW_ITEM = {"szSearch": wordlist.alternation(PAGE_WORDS), "szReplace": "<\\0>"}
REWRITE_CPU_SECONDS = 0.5  # CPU time of the proxy after the request that shows it is rewriting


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


class StopSignalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.origin = origin.ScriptedOrigin()
        page, _ = wordlist.list_page(PAGE_WORDS, PAGE_SIZE)
        cls.origin.replies["/page"] = origin.Reply.with_length(page, content_type="text/html")

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def start(self, output=None, exe=None, **options):
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(exe or proxyrun.EXE, proxyrun.config(port, **options), output=output)
        self.addCleanup(proxy.stop)
        return proxy, port

    def test_lines_printed_before_the_signal_during_a_long_rewrite(self):
        url = self.origin.url("/page")
        for signum in (signal.SIGTERM, signal.SIGINT):
            for output in (None, "output.txt"):
                with self.subTest(signal=signum.name, output="file" if output else "pipe"):
                    proxy, port = self.start(output, items=[SLOW_ITEM], uRemoteSrvBfrLimit=2 * PAGE_SIZE)
                    wait_started(proxy)
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
                        cpu_before = cpu_seconds(proxy.proc.pid)
                        client.sendall(f"GET {url} HTTP/1.1\r\nHost: {url.split('/')[2]}\r\n\r\n".encode())
                        # The pass that took the page in has printed its lines and is rewriting it.
                        deadline = time.monotonic() + 30
                        while cpu_seconds(proxy.proc.pid) - cpu_before < REWRITE_CPU_SECONDS:
                            self.assertLess(time.monotonic(), deadline, "the proxy did not start rewriting")
                            time.sleep(0.02)
                        code, seconds = stop(proxy, signum)
                        try:
                            answer = client.recv(65536)
                        except ConnectionResetError:
                            answer = b""
                    self.assertEqual(code, -signum)
                    self.assertLess(seconds, GONE_WITHIN)
                    self.assertEqual(answer, b"", "the signal came before the rewrite ended")
                    lines = output_lines(proxy)
                    self.assertEqual(lines[0], "Vorn Proxy\n")
                    self.assertEqual(lines[3:], proxyrun.start_lines(port) + [
                        f"Proxy: new client, id:1, rq: [{url}]\n", "Proxy: got all headers, id:1\n"])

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
