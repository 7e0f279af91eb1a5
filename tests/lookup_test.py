"""Clients from other loopback addresses than 127.0.0.1 (Linux routes all of 127/8 to the loopback
device), which the hosts file does not name, so that the proxy's look-up thread asks the resolver for
their names. The resolver is the test's own (platform/testpreload, put in front of the C library's
with LD_PRELOAD), so the built program runs as it ships: it holds a look-up until the test lets it
answer, and gives one address a name and another none."""

import os
import tempfile
import threading
import time
import unittest

import origin
import proxyrun

PAGE = b"a page for a client from elsewhere"


def addresses_not_in_hosts(count):
    """The first count addresses from 127.0.0.2 on that /etc/hosts does not name."""
    named = set()
    with open("/etc/hosts", encoding="utf-8", errors="replace") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if fields:
                named.add(fields[0])
    found = []
    for last in range(2, 255):
        address = f"127.0.0.{last}"
        if address not in named:
            found.append(address)
            if len(found) == count:
                return found
    raise unittest.SkipTest("every address of 127.0.0.x is named in /etc/hosts")


class LookupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proxyrun.require("curl")
        cls.resolver = os.environ.get("VORN_TEST_RESOLVER")  # set by tests/CMakeLists.txt
        if not cls.resolver:
            raise unittest.SkipTest("VORN_TEST_RESOLVER does not name the built test resolver")
        if not os.path.exists(cls.resolver):
            raise AssertionError(f"no test resolver at {cls.resolver}")
        cls.origin = origin.ScriptedOrigin()
        cls.origin.replies["/page"] = origin.Reply.with_length(PAGE, content_type="text/plain")

    @classmethod
    def tearDownClass(cls):
        cls.origin.stop()

    def setUp(self):
        self.named, self.unnamed = addresses_not_in_hosts(2)
        self.dir = tempfile.mkdtemp(prefix="vorn-lookup-")
        self.release = os.path.join(self.dir, "release")
        self.asked = os.path.join(self.dir, "asked")
        env = {
            **proxyrun.preload_env(self.resolver),
            "VORN_TEST_NAMES": f"{self.named}=peer.test,{self.unnamed}=",
            "VORN_TEST_HOLD": self.release,
            "VORN_TEST_ASKED": self.asked,
        }
        self.port = proxyrun.free_port()
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, verbosity=2), env=env)
        self.addCleanup(self.proxy.stop)
        self.addCleanup(lambda: open(self.release, "w").close())  # no look-up stays held
        self.proxy.read_start()
        self.connected = []  # the hosts of the "Client Connected" lines, in order
        self.lock = threading.Lock()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        for line in iter(self.proxy.lines.get, None):
            if line.startswith("Client Connected, id:"):
                # "Client Connected, id:N, HOST [ADDRESS:PORT]"
                host, _, rest = line.split(", ", 2)[2].partition(" [")
                with self.lock:
                    self.connected.append((rest.rsplit(":", 1)[0], host))

    def fetch_from(self, address):
        """The page through the proxy from a client bound to address; the host the proxy printed for
        that connection."""
        with self.lock:
            count = len(self.connected)
        got = proxyrun.curl(self.port, self.origin.url("/page"), "--interface", address, timeout=10)
        self.assertIsNotNone(got, f"no answer for the client from {address}")
        self.assertEqual((got.code, got.body), (200, PAGE))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with self.lock:
                lines = [c for c in self.connected[count:] if c[0] == address]
            if lines:
                return lines[0][1]
            time.sleep(0.02)
        self.fail(f"no Client Connected line for {address}")

    def asked_for(self):
        try:
            with open(self.asked, encoding="utf-8") as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def wait_until_asked(self, address):
        deadline = time.monotonic() + 10
        while address not in self.asked_for():
            self.assertLess(time.monotonic(), deadline, f"the resolver is never asked for {address}")
            time.sleep(0.02)

    def test_a_client_is_served_while_its_name_is_looked_up_and_the_name_shows_later(self):
        self.assertEqual(self.fetch_from(self.named), self.named, "no name is known yet: the address shows")
        self.wait_until_asked(self.named)  # and it holds the look-up: the answer above did not wait
        self.assertEqual(self.fetch_from(self.named), self.named, "asked once, still waiting")

        open(self.release, "w").close()
        deadline = time.monotonic() + 10
        while (host := self.fetch_from(self.named)) != "peer.test":
            self.assertEqual(host, self.named)
            self.assertLess(time.monotonic(), deadline, "the resolver's answer is never used")
        self.assertEqual(self.asked_for().count(self.named), 1, "the answer is kept, not asked for again")

    def test_an_address_without_a_name_shows_as_the_address(self):
        open(self.release, "w").close()
        self.assertEqual(self.fetch_from(self.unnamed), self.unnamed)
        self.wait_until_asked(self.unnamed)
        for _ in range(3):
            self.assertEqual(self.fetch_from(self.unnamed), self.unnamed)
        self.assertEqual(self.asked_for().count(self.unnamed), 1, "no name is an answer too: kept")
        self.assertEqual(self.fetch_from("127.0.0.1"), "localhost", "the hosts file names 127.0.0.1")


if __name__ == "__main__":
    proxyrun.main()
