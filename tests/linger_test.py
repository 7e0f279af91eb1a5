"""Clients that are still sending when they are answered: an upload refused before its body went in
(413), a chunked upload (411), a head too long (431), a method the proxy does not take (501), a GET with
bytes after its head (the origin's page, framed by the close). Each reads its whole answer and then the
end of the stream, not a reset: the proxy ends its sending side, reads what the client still sends
and throws it away, and closes once the client ended its side. A client that reads only after it sent
everything (http.client, as requests and urllib use it) reads its 413.

A client that never stops sending is let go after the whole wait (30 s) and its socket freed; a stop
signal during the wait ends the program within a second all the same.
"""

import os
import signal
import time
import unittest

import origin
import proxyrun
import stillsending

MB = stillsending.MB
WAIT_SECONDS = 30.0  # the whole wait for a client that never ends its side
GONE_WITHIN = 1.0  # seconds from a stop signal to the end of the process


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class StillSendingTest(proxyrun.ScriptedCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.port = proxyrun.free_port()
        cls.proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(cls.port))
        cls.proxy.read_start()
        cls.page_url = cls.origin.url("/page")
        cls.origin.replies["/page"] = origin.Reply.close_delimited(stillsending.PAGE, content_type="text/plain")

    @classmethod
    def tearDownClass(cls):
        cls.proxy.stop()
        super().tearDownClass()

    def test_a_client_that_reads_only_after_sending_reads_its_413(self):
        got = stillsending.post_reading_after_sending("127.0.0.1", self.port, self.page_url, 50 * MB)
        self.assertEqual(got, "413")
        self.assert_still_serving()

    def test_a_client_that_reads_only_after_sending_a_gigabyte_reads_its_413(self):
        # At loopback speed: the proxy reads it as it comes, while its loop waits between passes, and so
        # within the whole wait (30 s), which a pass at a time would not.
        size = 1 << 30
        got = stillsending.post_reading_after_sending("127.0.0.1", self.port, self.page_url, size,
                                                      body=stillsending.pieces(size))
        self.assertEqual(got, "413")
        self.assert_still_serving()

    def test_a_client_still_sending_reads_its_whole_answer_and_a_clean_end(self):
        for name, request, rate, status in stillsending.raw_rows(paced=True):
            with self.subTest(name):
                self.assertEqual(stillsending.raw_outcome(self.port, request(self.page_url), status, rate),
                                 "whole, clean end")
        self.assert_still_serving()

    def test_uploads_at_once_each_read_their_413(self):
        outcomes = stillsending.uploads_at_once(self.port, self.page_url, 48, 2 * MB)
        self.assertEqual(outcomes, ["whole, clean end"] * 48)
        self.assert_still_serving()


class NeverEndingSenderTest(unittest.TestCase):
    def start(self):
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port))
        self.addCleanup(proxy.stop)
        proxy.read_start()
        return port, proxy

    def test_a_client_that_never_stops_sending_is_let_go_after_the_wait_and_its_socket_freed(self):
        port, proxy = self.start()
        before = descriptors(proxy.proc.pid)
        sender = stillsending.never_ending_sender(port)
        started = time.monotonic()
        sender.start()
        self.addCleanup(sender.halt.set)
        time.sleep(2)
        self.assertIsNone(sender.ended, "it is read meanwhile")
        self.assertEqual(descriptors(proxy.proc.pid), before + 1)
        sender.join(timeout=WAIT_SECONDS + 10)
        self.assertIsNotNone(sender.ended, "let go")
        self.assertGreater(sender.ended - started, WAIT_SECONDS - 1)
        self.assertLess(sender.ended - started, WAIT_SECONDS + 3)
        self.assertEqual(descriptors(proxy.proc.pid), before, "its socket is freed")

    def test_a_stop_signal_during_the_wait_ends_the_program_within_a_second(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(signum).name):
                port, proxy = self.start()
                before = descriptors(proxy.proc.pid)
                sender = stillsending.never_ending_sender(port)
                sender.start()
                self.addCleanup(sender.halt.set)
                deadline = time.monotonic() + 5
                while descriptors(proxy.proc.pid) == before and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.5)  # answered: its socket only reads now
                self.assertIsNone(sender.ended)
                sent = time.monotonic()
                proxy.proc.send_signal(signum)
                self.assertEqual(proxy.proc.wait(timeout=10), -signum)
                self.assertLess(time.monotonic() - sent, GONE_WITHIN)


if __name__ == "__main__":
    proxyrun.main()
