"""A real browser through the proxy: headless Chromium loads a page from a private nginx and its
document shows the rewritten text.

The browser sends requests of its own (time, update and sign-in services), through any proxy it is
given, even with --disable-background-networking. So only the test's 127.0.0.1 URLs go through the
proxy: every host with a letter in its name bypasses it, and no name resolves, so those requests do
not reach the network either. The proxy's log then shows that every request it saw was the test's."""

import string

import os
import shutil
import subprocess
import tempfile
import unittest

import origin
import proxyrun

ITEMS = [
    {"szSearch": "original", "szReplace": "rewritten"},
    {"szSearch": "/<h1>(\\w+)</h1>/", "szReplace": "<h1 id=\"t\">\\1 via proxy</h1>"},
]


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.browser = chromium()
        if not self.browser:
            self.skipTest("Chromium is not installed (scripts/setup --tests installs it)")
        proxyrun.require("/usr/sbin/nginx")
        self.nginx = origin.Nginx()
        self.addCleanup(self.nginx.stop)
        self.port = proxyrun.free_port()
        # Verbosity 2 logs every request the proxy receives ("RQ     : target").
        self.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(self.port, items=ITEMS, verbosity=2))
        self.addCleanup(self.proxy.stop)
        self.proxy.read_start()

    def dump_dom(self, url):
        profile = tempfile.mkdtemp(prefix="vorn-chromium-")
        self.addCleanup(shutil.rmtree, profile, True)
        args = [self.browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", f"--proxy-server=http://127.0.0.1:{self.port}",
                # "<-loopback>" sends loopback addresses through the proxy, which Chromium otherwise
                # bypasses; every named host goes around it.
                "--proxy-bypass-list=" + ";".join(["<-loopback>"] + [f"*{c}*" for c in string.ascii_lowercase]),
                "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "--dump-dom", url]
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              env=dict(os.environ, HOME=profile))
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-2000:])
        return done.stdout.decode("utf-8", "replace")

    def test_page_shows_the_rewritten_text(self):
        self.nginx.put("index.html", b"<!DOCTYPE html><html><head><title>original</title></head>"
                                     b"<body><h1>Hello</h1><p>An original page.</p></body></html>")
        dom = self.dump_dom(self.nginx.url("/index.html"))
        self.assertIn('<h1 id="t">Hello via proxy</h1>', dom)
        self.assertIn("<p>An rewritten page.</p>", dom)
        self.assertIn("<title>rewritten</title>", dom)
        self.assertNotIn("original", dom)
        self.proxy.wait_for(f"rq: [{self.nginx.url('/index.html')}]")
        self.proxy.stop()
        self.proxy.rest()  # every line read, into seen
        targets = [line[len("RQ     : "):].rstrip("\n") for line in self.proxy.seen if line.startswith("RQ     : ")]
        self.assertIn(self.nginx.url("/index.html"), targets)
        strays = [t for t in targets if not t.startswith(self.nginx.url("/"))]
        self.assertEqual(strays, [], "requests that are not the test's own went through the proxy")


if __name__ == "__main__":
    proxyrun.main()
