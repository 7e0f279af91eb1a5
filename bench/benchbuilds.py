"""The builds a benchmark compares, as given on its command line, the tools it needs, and what it reads
of the machine and of a running proxy."""

import os
import subprocess


def parse(specs):
    """[(label, absolute path)] of "[LABEL=]path/to/vorn-proxy" arguments; exits when a path is not a
    program."""
    builds = []
    for spec in specs:
        label, _, path = spec.rpartition("=")
        if not os.access(path, os.X_OK):
            raise SystemExit(f"not a program: {path}")
        builds.append((label or path, os.path.abspath(path)))
    return builds


def require(*tools):
    """Exits when one of the tools is not installed."""
    for tool in tools:
        if subprocess.run(["sh", "-c", f"command -v {tool}"], stdout=subprocess.DEVNULL).returncode != 0:
            raise SystemExit(f"{tool} is missing: run scripts/setup --tests")


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def cpu_seconds(pid):
    """CPU time of the process's live threads, from their schedstat (the scheduler's nanosecond
    counts, which resolve the small amounts of an idle loop)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9
