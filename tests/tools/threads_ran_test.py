"""tests/threads_ran.py, the check of the ThreadSanitizer stage that every entry of VORN_THREAD_TESTS
ran a test, on junit files written as `ctest --output-junit` (CMake 3.25) writes them."""

import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import quoteattr

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "threads_ran.py")

# What CTest writes inside a test case of each status besides its output.
INNER = {
    "run": "",
    "fail": '\t\t<failure message=""/>\n',
    "notrun": '\t\t<skipped message="SKIP_RETURN_CODE=77"/>\n',
    "disabled": "",
}


def junit(cases):
    """The junit text of a CTest run of cases, (CTest name, status) pairs."""
    body = "".join(
        f"\t<testcase name={quoteattr(name)} classname={quoteattr(name)} time=\"0.01\" status=\"{status}\">\n"
        f"{INNER[status]}\t\t<system-out>[ RUN      ] {name}\n&lt;output&gt;\n</system-out>\n\t</testcase>\n"
        for name, status in cases)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)"\n'
            f'\ttests="{len(cases)}"\n\tfailures="0"\n\tdisabled="0"\n\tskipped="0"\n\thostname=""\n\ttime="0"\n'
            f'\ttimestamp="2024-01-01T00:00:00"\n\t>\n{body}</testsuite>')


def check(entries, cases):
    """(exit code, standard error) of the check on a junit file of cases (None: no junit file) and an
    entries file of entries (one a line, with an empty line among them)."""
    with tempfile.TemporaryDirectory(prefix="vorn-threads-ran-") as tmp:
        junit_path = os.path.join(tmp, "tests.xml")
        entries_path = os.path.join(tmp, "entries.txt")
        if cases is not None:
            with open(junit_path, "w", encoding="utf-8") as f:
                f.write(junit(cases))
        with open(entries_path, "w", encoding="utf-8") as f:
            f.write("\n".join(entries[:1] + [""] + entries[1:]) + "\n")
        done = subprocess.run([sys.executable, CHECK, junit_path, entries_path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=30)
        return done.returncode, done.stderr


class EntriesRan(unittest.TestCase):
    # (what, entries, test cases of the run, the entries that the check must name and fail for)
    CASES = [
        ("every entry's tests ran", ["program.stop", "Thread.StartsAndJoins"],
         [("program.stop", "run"), ("Thread.StartsAndJoins", "run")], []),
        ("a failed test ran", ["Thread.StartsAndJoins"], [("Thread.StartsAndJoins", "fail")], []),
        ("an entry without a test", ["program.stop", "HostNames.*"], [("program.stop", "run")], ["HostNames.*"]),
        ("an entry whose every test skipped", ["program.stop", "Thread.*"],
         [("program.stop", "run"), ("Thread.A", "notrun"), ("Thread.B", "notrun")], ["Thread.*"]),
        ("a whole-program test that skipped", ["program.stop"], [("program.stop", "notrun")], ["program.stop"]),
        ("an entry whose only test is disabled", ["Thread.A"], [("Thread.A", "disabled")], ["Thread.A"]),
        ("one test ran and one skipped", ["Thread.*"], [("Thread.A", "notrun"), ("Thread.B", "run")], []),
        ("a suite glob matches its cases", ["CNtwServer.*"], [("CNtwServer.AcceptsAClient", "run")], []),
        ("a suite glob matches no longer suite name", ["Thread.*"], [("ThreadPool.A", "run")], ["Thread.*"]),
        ("a case name is not a glob of others", ["Thread.A"], [("Thread.AB", "run")], ["Thread.A"]),
        ("two entries without a test", ["Thread.*", "HostNames.*", "program.stop"], [("program.stop", "run")],
         ["Thread.*", "HostNames.*"]),
        ("no test ran at all", ["program.stop"], [], ["program.stop"]),
    ]

    def test_entries(self):
        for what, entries, cases, failing in self.CASES:
            with self.subTest(what):
                code, err = check(entries, cases)
                self.assertEqual(code, 1 if failing else 0, err)
                named = [entry for entry in entries if f"VORN_THREAD_TESTS names {entry}," in err]
                self.assertEqual(named, failing, err)

    def test_without_a_junit_file_the_check_fails(self):
        code, err = check(["program.stop"], None)
        self.assertEqual(code, 1, err)
        self.assertIn("no test results", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
