"""Which packages scripts/setup wants from a packages file (what it prints with --list, given the file
by VORN_PACKAGES): those of the part [run] for scripts/run (no argument), of both parts for
scripts/test (--tests)."""

import os
import subprocess
import tempfile
import unittest

SETUP = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts", "setup")

BOTH = """# Packages, in two parts.

[run]
# what running needs
alpha        # the first
  beta\t# indented, with a tab before its comment
# [test] only in a comment

[test]
gamma
   # an indented comment

delta # the last
"""

TEST_FIRST = "[test]\ngamma\n[run]\nalpha\n"


def setup(text, *args):
    """(exit code, lines printed, standard error) of scripts/setup --list with args on a packages file
    holding text."""
    with tempfile.TemporaryDirectory(prefix="vorn-setup-") as tmp:
        path = os.path.join(tmp, "packages.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        done = subprocess.run([SETUP, *args], env=dict(os.environ, VORN_PACKAGES=path), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30)
        return done.returncode, done.stdout.splitlines(), done.stderr


class WantedPackages(unittest.TestCase):
    # (what, packages file, arguments, the packages wanted in order)
    LISTS = [
        ("the run command", BOTH, ["--list"], ["alpha", "beta"]),
        ("the test command", BOTH, ["--tests", "--list"], ["alpha", "beta", "gamma", "delta"]),
        ("the test command, the arguments the other way round", BOTH, ["--list", "--tests"],
         ["alpha", "beta", "gamma", "delta"]),
        ("the run command, [test] first", TEST_FIRST, ["--list"], ["alpha"]),
        ("the test command, [test] first", TEST_FIRST, ["--tests", "--list"], ["gamma", "alpha"]),
        ("the last line without its line end", "[run]\nalpha\nbeta", ["--list"], ["alpha", "beta"]),
        ("a part with no package", "[run]\n[test]\ngamma\n", ["--list"], []),
    ]

    # (what, packages file, arguments, exit code, words of the message)
    ERRORS = [
        ("a package before any part", "# none yet\nalpha\n[run]\nbeta\n", ["--list"], 1, "alpha stands before any part"),
        ("a part of another name", "[run]\nalpha\n[tests]\ngamma\n", ["--tests", "--list"], 1, "[tests] is no part"),
        ("an unknown argument", BOTH, ["--list", "--test"], 2, "usage:"),
    ]

    def test_wanted(self):
        for what, text, args, wanted in self.LISTS:
            with self.subTest(what):
                code, lines, err = setup(text, *args)
                self.assertEqual((code, lines), (0, wanted), err)

    def test_errors(self):
        for what, text, args, code, words in self.ERRORS:
            with self.subTest(what):
                got, lines, err = setup(text, *args)
                self.assertEqual((got, lines), (code, []), err)
                self.assertIn(words, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
