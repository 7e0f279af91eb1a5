"""Start-up lines of the program and its main loop."""

import re
import time
import unittest

import proxyrun


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.proxy = proxyrun.Proxy(proxyrun.EXE)
        self.addCleanup(self.proxy.stop)

    def test_banner_version_and_empty_line_then_keeps_running(self):
        banner, version, empty = self.proxy.read_lines(3)
        self.assertEqual(banner, "Vorn Proxy\n")
        self.assertRegex(version, r"^Version: 1\.0 \([A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}\)\n$")
        self.assertNotIn("  ", version)
        self.assertEqual(empty, "\n")
        time.sleep(0.5)
        self.assertIsNone(self.proxy.proc.poll(), "the main loop must keep running until stopped")


if __name__ == "__main__":
    proxyrun.main()
