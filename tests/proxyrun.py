"""Runs the built proxy as a child process in a temporary working directory and reads its console."""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest


class Proxy:
    """The proxy program started in a fresh working directory, optionally holding cfg_text as cfg.json.

    Output lines (standard output and standard error together) are collected by a reader thread.
    """

    def __init__(self, exe, cfg_text=None, env=None):
        self.workdir = tempfile.mkdtemp(prefix="vorn-proxy-")
        if cfg_text is not None:
            with open(os.path.join(self.workdir, "cfg.json"), "w", encoding="utf-8") as f:
                f.write(cfg_text)
        child_env = dict(os.environ)
        child_env.pop("DISPLAY", None)  # the console program; desktop tests set their own
        if env:
            child_env.update(env)
        self.proc = subprocess.Popen([exe], cwd=self.workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=child_env)
        self.lines = queue.Queue()
        self.seen = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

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
            line = self.read_line(left)
            if line is None:
                raise AssertionError(f"output ended before {text!r}; seen: {self.seen[-20:]}")
            if text in line:
                return line

    def wait_exit(self, timeout=10.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        shutil.rmtree(self.workdir, ignore_errors=True)


def main():
    """Runs the unittest cases of the calling script; the proxy executable is the first argument."""
    global EXE
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)


EXE = None
