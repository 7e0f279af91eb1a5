"""Clients on another host, through the whole program: each runs in a network namespace of its own,
joined to this one by a veth pair, as a second machine on the LAN is. The proxy knows such a client only
by what its system acknowledges (it cannot see the client's reads), which for a slow reader comes in
steps of up to half its receive buffer, seconds apart. A slow reader gets every byte; one that stopped
reading is reset (and its socket freed) within the pause allowed to a reader, 60 s, after its system
took in its last bytes, plus the idle time-out and the check.

Making namespaces needs root; without it (or without `ip`) the cases are skipped. What a case made is
removed when it ends, also when it fails."""

import json
import os
import shutil
import subprocess
import threading
import time
import unittest

import origin
import proxyrun

CURL_OK = proxyrun.CURL_OK
IDLE_SECONDS = 2.0  # uIdleClientTimeout's default
PAUSE_SECONDS = 60.0  # what a reader that took part of its response may pause
BUFFER_LIMIT = 33554432  # the sample configuration's
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slowreader.py")
STILL_SENDING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stillsending.py")
REWRITE = [{"szSearch": "foo", "szReplace": "foobar"}]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Host:
    """A network namespace with one veth link to this one: this side has self.near, the namespace
    self.far (a /30 of 10.213.0.0/16 picked from the process id)."""

    def __init__(self):
        tag = os.getpid() % 16000
        self.name = f"vorn-remote-{tag}"
        self.link = f"vr{tag}"
        base = 4 * (tag % 16384)
        self.near = f"10.213.{base // 256}.{base % 256 + 1}"
        self.far = f"10.213.{base // 256}.{base % 256 + 2}"
        self.made = False

    def make(self):
        run("ip", "netns", "add", self.name)
        self.made = True
        run("ip", "link", "add", self.link, "type", "veth", "peer", "name", self.link + "p")
        run("ip", "link", "set", self.link + "p", "netns", self.name)
        run("ip", "addr", "add", self.near + "/30", "dev", self.link)
        run("ip", "link", "set", self.link, "up")
        self.exec_run("ip", "addr", "add", self.far + "/30", "dev", self.link + "p")
        self.exec_run("ip", "link", "set", self.link + "p", "up")
        self.exec_run("ip", "link", "set", "lo", "up")

    def remove(self):
        subprocess.run(["ip", "link", "del", self.link], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.made:
            subprocess.run(["ip", "netns", "del", self.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def command(self, *args):
        return ["ip", "netns", "exec", self.name, *args]

    def exec_run(self, *args):
        run(*self.command(*args))


class RemoteClientsTest(proxyrun.ScriptedCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not shutil.which("ip"):
            raise unittest.SkipTest("clients on another host need network namespaces: root and iproute2")
        super().setUpClass()
        cls.host = Host()
        try:
            cls.host.make()
        except subprocess.CalledProcessError as e:
            cls.host.remove()
            super().tearDownClass()
            raise unittest.SkipTest(f"no network namespace: {e.stderr.decode(errors='replace').strip()}")
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(cls.port, REWRITE, uRemoteSrvBfrLimit=BUFFER_LIMIT))
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.host.remove()
        super().tearDownClass()

    def reader(self, url, rate, *options):
        """slowreader.read in the other host: its result."""
        done = subprocess.run(self.host.command("python3", READER, self.host.near, str(self.port), url, str(rate),
                                                *options),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=200)
        if done.returncode != 0:
            raise AssertionError(done.stderr.decode(errors="replace"))
        return json.loads(done.stdout)

    def proxy_connections(self):
        """The proxy's TCP connections to the other host that the system still holds, but for those that
        wait out their last segments (TIME_WAIT)."""
        far_hex = "".join(f"{int(part):02X}" for part in reversed(self.host.far.split(".")))
        count = 0
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                local_port = int(fields[1].split(":")[1], 16)
                if local_port == self.port and fields[2].startswith(far_hex + ":") and fields[3] != "06":
                    count += 1
        return count

    def test_slow_readers_elsewhere_get_every_byte_and_a_stopped_one_is_reset(self):
        # All at once: a raw client reading a rewritten page at 20 KB/s, curl at 40 KB/s (a burst, then
        # a pause of seconds) over 1 MB, and a client that reads 64 KB of a 4 MB file and stops.
        proxyrun.require("curl")
        text = b" ".join([b"foo", b"alpha", b"beta", b"gamma"][i % 4] for i in range(200000))[:640 * 1024]
        text_url = self.script("/remote-page", origin.Reply.with_length(text))
        data = bytes((i * 7 + i // 4099) % 256 for i in range(1 << 20))
        curl_url = self.script("/remote-curl", origin.Reply.with_length(data, content_type="application/x-data"))
        stalled_url = self.script("/remote-stalled", origin.Reply.with_length(
            bytes(4 << 20), content_type="application/x-data"))
        got = {}

        def slow():
            got["slow"] = self.reader(text_url, 20000)

        def curl():
            got["curl"] = proxyrun.curl_fail(self.port, curl_url, "--limit-rate", "40k", timeout=120,
                                             proxy_host=self.host.near, prefix=self.host.command())

        def stalled():
            got["stalled"] = self.reader(stalled_url, 1 << 20, "--stop-after", str(64 * 1024),
                                         "--hold", str(PAUSE_SECONDS + IDLE_SECONDS + 12))

        workers = [threading.Thread(target=f) for f in (slow, curl, stalled)]
        for w in workers:
            w.start()
        self.proxy.wait_for("Proxy: detected idle client", timeout=PAUSE_SECONDS + 40)
        detected = time.monotonic()
        held = []  # connections still held, sampled for a second after the idle line
        while time.monotonic() < detected + 1.0:
            held.append(self.proxy_connections())
            time.sleep(0.05)
        for w in workers:
            w.join(timeout=200)

        rewritten = text.replace(b"foo", b"foobar").decode("latin-1")
        slow_got = got["slow"]
        self.assertEqual(slow_got["end"], "close")
        self.assertIn(f"Content-Length: {len(rewritten)}", slow_got["head"])
        self.assertTrue(slow_got["body"] == rewritten, f"{len(slow_got['body'])} of {len(rewritten)} bytes")
        curled = got["curl"]
        self.assertEqual((curled.exit_code, curled.status), (CURL_OK, 200), curled.head_lines)
        self.assertTrue(curled.body == data, f"{len(curled.body)} of {len(data)} bytes")
        # The stopped one, and only it, is let go, with a reset (so it knows its response was cut), the
        # pause after it stopped and no more than the idle time-out and the check later; its socket goes
        # at once.
        stalled_got = got["stalled"]
        self.assertEqual(stalled_got["end"], "reset")
        self.assertLess(len(stalled_got["body"]), 4 << 20)
        self.assertEqual(sum("detected idle client" in seen for seen in self.proxy.seen), 1)
        self.assertGreater(detected - stalled_got["stopped"], PAUSE_SECONDS)
        self.assertLess(detected - stalled_got["stopped"], PAUSE_SECONDS + IDLE_SECONDS + 2)
        self.assertEqual(held[-1], 0, held)

    def test_an_upload_elsewhere_that_reads_only_after_sending_reads_its_413(self):
        # http.client in the other host sends the whole body before it reads: the proxy refuses it with
        # its head, and reads and throws away the rest until the client has read the answer and ends.
        url = self.origin.url("/remote-upload")
        for size in (1 << 20, 20 << 20):
            with self.subTest(size=size):
                done = subprocess.run(self.host.command("python3", STILL_SENDING, "post", self.host.near,
                                                        str(self.port), url, str(size)),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                self.assertEqual(done.stdout.decode().strip(), "413")
        self.assertFalse(any("/remote-upload" in r for r in self.origin.requests), "nothing is forwarded")


if __name__ == "__main__":
    proxyrun.main()
