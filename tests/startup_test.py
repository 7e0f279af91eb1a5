"""Start-up lines of the program, the start-up failures, and the verbosity settings of cfg.json."""

import queue
import socket
import unittest

import origin
import proxyrun


class StartupTest(unittest.TestCase):
    def start(self, cfg_text):
        proxy = proxyrun.Proxy(proxyrun.EXE, cfg_text)
        self.addCleanup(proxy.stop)
        return proxy

    def test_banner_version_port_line_and_loop_line(self):
        port = proxyrun.free_port()
        proxy = self.start(proxyrun.config(port))
        banner, version, empty = proxy.read_lines(3)
        self.assertEqual(banner, "Vorn Proxy\n")
        self.assertRegex(version, r"^Version: 1\.0 \([A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}\)\n$")
        self.assertNotIn("  ", version)
        self.assertEqual(empty, "\n")
        self.assertEqual(proxy.read_lines(3), proxyrun.start_lines(port))
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass
        self.assertIsNone(proxy.proc.poll(), "the main loop keeps running until Exit")

    def test_unusable_configurations_end_with_one_error_line_and_code_1(self):
        rows = [
            ("no cfg.json", None, "ERROR: Error while parsing config: '' ().\n"),
            ("empty cfg.json", "", "ERROR: Error while parsing config: '' ().\n"),
            ("not JSON", '{"main": {"uPort": 1}, "items": [}',
             "ERROR: Error while parsing config: 'Unrecognized value of a variable.' (})."),
            ("no items", '{"main": {"uPort": %d}}' % proxyrun.free_port(),
             "ERROR: Items object ('items') not found.\n"),
        ]
        for name, cfg_text, error in rows:
            with self.subTest(name):
                proxy = self.start(cfg_text)
                lines = proxy.read_lines(3)
                self.assertEqual(lines[0], "Vorn Proxy\n")
                rest = proxy.rest()
                self.assertEqual(proxy.wait_exit(), 1)
                errors = [l for l in rest if l.startswith("ERROR: ")]
                self.assertEqual(len(errors), 1, rest)
                self.assertTrue(errors[0].startswith(error.rstrip("\n")), errors[0])
                self.assertEqual(rest[-1], errors[0], "the error ends the output")
                self.assertFalse(any("Entering message loop" in l or "exiting" in l for l in rest), rest)

    def test_a_port_in_use_ends_with_code_1(self):
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            proxy = self.start(proxyrun.config(port))
            proxy.read_lines(3)
            rest = proxy.rest()
            self.assertEqual(proxy.wait_exit(), 1)
        self.assertEqual(rest[-1], f"ERROR: Could not listen on port {port}: the port is in use.\n", rest)
        self.assertFalse(any("Entering message loop" in l for l in rest))

    def test_port_numbers_outside_the_tcp_range_end_with_code_1(self):
        for value, shown in [(0, "0"), (65536 + 8075, "73611"), (-1, "4294967295"), ("70000", "70000")]:
            with self.subTest(value):
                proxy = self.start(proxyrun.config(value))
                proxy.read_lines(3)
                rest = proxy.rest()
                self.assertEqual(proxy.wait_exit(), 1)
                self.assertEqual(rest, [f"ERROR: Port number {shown} (\"uPort\" of \"main\") is not between 1 and 65535.\n"])

    def test_verbosity_level_and_layer_prefixes(self):
        proxyrun.require("curl")
        scripted = origin.ScriptedOrigin()
        self.addCleanup(scripted.stop)
        scripted.replies["/a"] = origin.Reply.with_length(b"hello", content_type="text/plain")
        rows = [
            # name, level, categorize, prefixes that must show, prefixes that must not
            ("errors only", 1, 1, [], ["+---- ", "++--- ", "+++-- ", "----- "]),
            ("traffic with prefixes", 2, 1, ["++--- ", "+++-- "], ["----- "]),
            ("details with prefixes", 99, 1, ["+---- ", "++--- ", "+++-- ", "----- "], []),
            ("everything without prefixes", -1, 0, [], ["+---- ", "++--- ", "+++-- ", "----- "]),
        ]
        for name, level, categorize, shown, hidden in rows:
            with self.subTest(name):
                port = proxyrun.free_port()
                proxy = self.start(proxyrun.config(port, verbosity=level, categorize=categorize))
                proxy.read_start()
                got = proxyrun.curl(port, scripted.url("/a"))
                self.assertIsNotNone(got)
                self.assertEqual(got.body, b"hello")
                proxy.wait_for("Proxy: new client")
                lines = []
                # the lines of the request, until the console is quiet for a while
                while True:
                    try:
                        line = proxy.read_line(timeout=1.5)
                    except queue.Empty:
                        break
                    lines.append(line)
                for prefix in shown:
                    self.assertTrue(any(l.startswith(prefix) for l in lines), (prefix, lines))
                for prefix in hidden:
                    self.assertFalse(any(l.startswith(prefix) for l in lines), (prefix, lines))
                if level == 1:
                    self.assertEqual([l for l in lines if l.startswith(("+", "-"))], [])
                if not categorize:
                    self.assertGreater(len(lines), 5, "every level shows the servers' lines")


if __name__ == "__main__":
    proxyrun.main()
