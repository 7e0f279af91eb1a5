"""The builds a benchmark compares, as given on its command line, and the tools it needs."""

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
            raise SystemExit(f"{tool} is missing: run scripts/setup")
