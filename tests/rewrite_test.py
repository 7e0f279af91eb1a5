"""Rewriting through the whole program: regular-expression items search the whole text from where the
last match ended (anchors and word boundaries see the real text), empty matches do not end a search,
a pattern may have more than 16 groups, a doubled word is found at the end of a 10 MB body, an
alternation of 1000 words replaces every word of a 5 MB page, and a hostile pattern is cut short
with one warning while the proxy goes on serving. Also the faults of cfg.json: a FIFO in its place at
start-up and on Reload, and an item whose expression does not compile."""

import os
import queue
import re
import shutil
import tempfile
import unittest

import origin
import proxyrun
import wordlist

WORDS = [b"the", b"proxy", b"rewrites", b"each", b"page", b"it", b"fetches", b"for", b"its", b"users", b"and",
         b"then"]


def ordinary_words(size):
    """At least size bytes of words in which no word follows itself."""
    parts = []
    length = 0
    i = 0
    while length < size:
        word = WORDS[i % len(WORDS)] + (b".\n" if i % 13 == 12 else b" ")
        parts.append(word)
        length += len(word)
        i += 1
    return b"".join(parts)


def routed(path, item):
    """A condition on the request's URL, so that item rewrites only the response for that path."""
    return {"eType": "ET_Condition", "szSearch": path, "szSearchIn": "ESF_OriginalURL", "items": [item]}


SEVENTEEN_GROUPS = "/" + "".join(f"({c})" for c in "abcdefghijklmnopq") + "/"
HOSTILE = "/\\w*\\s/"
HOSTILE_WARNING = ("WARNING: search stopped at a matching limit, the rest of the text is not searched, "
                   "szSearch:'/\\w*\\s/'.\n")
TEN_MB = ordinary_words(10 * 1024 * 1024)
THOUSAND_WORDS = wordlist.alternation(1000)
WORD_PAGE, MARKED_WORD_PAGE = wordlist.list_page(1000, 5 * 1000 * 1000)

# path, item, body, the sound result
TABLE = [
    ("/caret", {"szSearch": "/^a/", "szReplace": "b"}, b"aaaa", b"baaa"),
    ("/boundary", {"szSearch": "/\\bfoo/", "szReplace": "F"}, b"foofoo foo", b"Ffoo F"),
    ("/star", {"szSearch": "/a*/", "szReplace": "X"}, b"baa", b"bX"),
    ("/groups", {"szSearch": SEVENTEEN_GROUPS, "szReplace": "<\\1\\9>"}, b"xabcdefghijklmnopqx", b"x<ai>x"),
    ("/doubled", {"szSearch": "/\\b(\\w+)\\s+\\1\\b/", "szReplace": "DOUBLE"}, TEN_MB + b"END END",
     TEN_MB + b"DOUBLE"),
    ("/words", {"szSearch": THOUSAND_WORDS, "szReplace": "<\\0>"}, WORD_PAGE, MARKED_WORD_PAGE),
]


class RewriteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        proxyrun.require("curl")
        cls.origin = origin.ScriptedOrigin()
        items = [routed(path, item) for path, item, _, _ in TABLE]
        items.append(routed("/hostile", {"szSearch": HOSTILE, "szReplace": "X"}))
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(cls.port, items=items, verbosity=1,
                                                                uRemoteSrvBfrLimit=11 * 1024 * 1024))
        cls.proxy.read_start()

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        cls.origin.stop()

    def fetch(self, path, body):
        self.origin.replies[path] = origin.Reply.with_length(body, content_type="text/plain")
        got = proxyrun.curl(self.port, self.origin.url(path), timeout=60)
        self.assertIsNotNone(got, f"curl got no complete response for {path}")
        self.assertEqual(got.code, 200)
        return got

    def quiet_lines(self):
        """The console lines until it has been quiet for a while."""
        lines = []
        while True:
            try:
                line = self.proxy.read_line(timeout=1.5)
            except queue.Empty:
                return lines
            if line is None:
                return lines
            lines.append(line)

    def test_the_table_gives_the_sound_results(self):
        self.assertIsNone(re.search(rb"\b(\w+)\s+\1\b", TEN_MB), "the words of the body are all different")
        for path, item, body, result in TABLE:
            with self.subTest(path, search=item["szSearch"][:40]):
                got = self.fetch(path, body)
                self.assertEqual(len(got.body), len(result))
                self.assertTrue(got.body == result, got.body[-40:])
                self.assertEqual(got.header("Content-Length"), str(len(result)))
        self.assertFalse([l for l in self.quiet_lines() if "WARNING" in l], "no search was cut")

    def test_a_hostile_pattern_is_cut_with_one_warning_and_the_proxy_goes_on(self):
        run = b"a" * (300 * 1024)
        got = self.fetch("/hostile", b"ab cd " + run)
        self.assertTrue(got.body == b"XX" + run, got.body[:40])
        warnings = [l for l in self.quiet_lines() if "WARNING" in l]
        self.assertEqual(warnings, [HOSTILE_WARNING])
        self.assertEqual(self.fetch("/caret", b"aaaa").body, b"baaa", "the proxy keeps serving")


class ConfigurationFaultTest(unittest.TestCase):
    def start(self, cfg_text=None, **options):
        proxy = proxyrun.Proxy(proxyrun.EXE, cfg_text, **options)
        self.addCleanup(proxy.stop)
        return proxy

    def test_a_fifo_as_cfg_json_ends_the_start_with_one_error_line(self):
        proxy = self.start(prepare=lambda workdir: os.mkfifo(os.path.join(workdir, "cfg.json")))
        self.assertEqual(proxy.read_lines(3)[0], "Vorn Proxy\n")
        rest = proxy.rest()
        self.assertEqual(proxy.wait_exit(), 1)
        self.assertEqual(rest, ["ERROR: Error while parsing config: '' ().\n"])

    def test_a_fifo_as_cfg_json_on_reload_fails_like_a_missing_file(self):
        proxyrun.require("curl")
        scripted = origin.ScriptedOrigin()
        self.addCleanup(scripted.stop)
        scripted.replies["/page"] = origin.Reply.with_length(b"<p>cat</p>")
        log_dir = tempfile.mkdtemp(prefix="vorn-ui-log-")
        self.addCleanup(shutil.rmtree, log_dir, True)
        port = proxyrun.free_port()
        # The wait lets about 150 main-loop passes (at least 2.4 s) go by: time to put the FIFO there.
        proxy = self.start(proxyrun.config(port, items=[{"szSearch": "cat", "szReplace": "lion"}]),
                           env={"VORN_UI_SCRIPT": "wait:150;rclick;menu:Reload Configuration File",
                                "VORN_UI_LOG": os.path.join(log_dir, "ui.log")})
        self.assertEqual(proxy.read_start(), proxyrun.start_lines(port))
        self.assertEqual(proxyrun.curl(port, scripted.url("/page")).body, b"<p>lion</p>")
        cfg = os.path.join(proxy.workdir, "cfg.json")
        os.remove(cfg)
        os.mkfifo(cfg)
        self.assertEqual(proxy.wait_for("ERROR: ", timeout=30), "ERROR: Error while parsing config: '' ().\n")
        self.assertEqual(proxyrun.curl(port, scripted.url("/page")).body, b"<p>cat</p>",
                         "the failed reload leaves no items, and the proxy goes on serving")
        self.assertIsNone(proxy.proc.poll())

    def test_an_item_whose_expression_does_not_compile_is_left_out_with_a_warning(self):
        proxyrun.require("curl")
        scripted = origin.ScriptedOrigin()
        self.addCleanup(scripted.stop)
        scripted.replies["/page"] = origin.Reply.with_length(b"<p>foo cat</p>")
        port = proxyrun.free_port()
        items = [{"szSearch": "/fo(o/i", "szReplace": "x", "items": [{"szSearch": "cat", "szReplace": "dog"}]},
                 {"szSearch": "cat", "szReplace": "lion"}]
        proxy = self.start(proxyrun.config(port, items=items))
        self.assertEqual(proxy.read_start(), [
            "WARNING: regular expression does not compile (szSearch), item:1, at offset 8 of '(?i)fo(o': "
            "missing closing parenthesis.\n"] + proxyrun.start_lines(port))
        self.assertEqual(proxyrun.curl(port, scripted.url("/page")).body, b"<p>foo lion</p>",
                         "the item and its nested items are left out, the others apply")


if __name__ == "__main__":
    proxyrun.main()
