"""A configure with VORN_BUILD_TESTS off (what scripts/run builds) succeeds and has the program among its
targets and none of the tests': no test executable, test support library, test preload library,
benchmark or target that builds them. Configured only, in scratch build folders, with Ninja.

    python3 without_tests_test.py <cmake> <source folder>
"""

import os
import subprocess
import sys
import tempfile
import unittest

CMAKE, SOURCE = None, None


def is_of_the_tests(target):
    """Whether a target (or a file target of the build) belongs to the tests, by its name: the tests'
    targets all have "test" or "bench" in theirs (layer_tests, testsupport, vorn-test-resolver,
    vorn-thread-tests, the benchmarks *_bench, CTest's own test)."""
    return "test" in target.lower() or "bench" in target.lower()


def targets(build_tests, folder):
    """The targets of a configure of the source with VORN_BUILD_TESTS set to build_tests, as Ninja's
    help lists them."""
    configured = subprocess.run([CMAKE, "-S", SOURCE, "-B", folder, "-G", "Ninja", f"-DVORN_BUILD_TESTS={build_tests}"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    if configured.returncode != 0:
        raise AssertionError(f"the configure with VORN_BUILD_TESTS={build_tests} failed:\n{configured.stdout}")
    helped = subprocess.run([CMAKE, "--build", folder, "--target", "help"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60, check=True)
    # "name: rule" lines, after Ninja's progress lines ("[1/1] All primary targets available:")
    return {line.split(": ")[0] for line in helped.stdout.splitlines() if ": " in line and not line.startswith("[")}


class WithoutTests(unittest.TestCase):
    def test_the_program_alone(self):
        with tempfile.TemporaryDirectory(prefix="vorn-without-tests-") as tmp:
            without = targets("OFF", os.path.join(tmp, "off"))
            self.assertIn("vorn-proxy", without)
            self.assertEqual(sorted(t for t in without if is_of_the_tests(t)), [])
            # The names tell every target that the tests add, so that none of them can pass unseen above.
            added = targets("ON", os.path.join(tmp, "on")) - without
            self.assertIn("testsupport", added)
            self.assertEqual(sorted(t for t in added if not is_of_the_tests(t)), [])


if __name__ == "__main__":
    CMAKE, SOURCE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
