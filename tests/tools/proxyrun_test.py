"""How tests/proxyrun.py's main() ends a whole-program test script, by what its cases did: the exit code
CTest reads (0 passed, 77 skipped by SKIP_RETURN_CODE, anything else failed). Each row is a tiny script
of its own, run as CTest runs the scripts: with an executable as its first argument."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PASSES = "def test_passes(self):\n    pass\n"
SKIPS = "def test_skips(self):\n    self.skipTest('no tool')\n"
FAILS = "def test_fails(self):\n    self.fail('wrong')\n"
RAISES = "def test_raises(self):\n    raise RuntimeError('broken')\n"
CLASS_SKIPS = "@classmethod\ndef setUpClass(cls):\n    raise unittest.SkipTest('no root')\n"


def run_script(*members):
    """The exit code of a script whose one test class holds members (none: a class without a case)."""
    body = textwrap.indent("\n".join(members) or "pass\n", "    ")
    source = f"import unittest\nimport proxyrun\n\n\nclass Cases(unittest.TestCase):\n{body}\n\n" \
             "if __name__ == '__main__':\n    proxyrun.main()\n"
    with tempfile.TemporaryDirectory(prefix="vorn-proxyrun-") as tmp:
        script = os.path.join(tmp, "made_test.py")
        with open(script, "w", encoding="utf-8") as f:
            f.write(source)
        env = dict(os.environ, PYTHONPATH=TESTS, PYTHONDONTWRITEBYTECODE="1")
        done = subprocess.run([sys.executable, script, "/bin/true"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=60)
        return done.returncode, done.stdout


class MainExitCode(unittest.TestCase):
    # (what the script's cases did, its members, the exit code)
    CASES = [
        ("every case passed", [PASSES], 0),
        ("some cases skipped", [PASSES, SKIPS], 77),
        ("every case skipped", [SKIPS], 77),
        ("the class skipped, so no case ran", [CLASS_SKIPS, PASSES], 77),
        ("a case failed", [PASSES, FAILS], 1),
        ("a case failed and one skipped", [FAILS, SKIPS], 1),
        ("a case raised and one skipped", [RAISES, SKIPS, PASSES], 1),
        ("no case at all", [], 1),
    ]

    def test_exit_codes(self):
        for what, members, code in self.CASES:
            with self.subTest(what):
                got, output = run_script(*members)
                self.assertEqual(got, code, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
