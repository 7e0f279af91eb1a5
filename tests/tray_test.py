"""The tray menu of the whole program, played by the scripted user of the platform layer."""

import os
import shutil
import tempfile
import time
import unittest

import proxyrun


class TrayMenuTest(unittest.TestCase):
    def start_logged(self, script):
        """Starts the program with the scripted user; its record of calls goes to self.log_path."""
        self.log_path = os.path.join(self._log_dir(), "ui.log")
        self.proxy = proxyrun.Proxy(proxyrun.EXE, env={"VORN_UI_SCRIPT": script, "VORN_UI_LOG": self.log_path})
        self.addCleanup(self.proxy.stop)
        return self.proxy

    def _log_dir(self):
        d = tempfile.mkdtemp(prefix="vorn-ui-log-")
        self.addCleanup(shutil.rmtree, d, True)
        return d

    def log_lines(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_log(self, line, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if line in self.log_lines():
                return
            time.sleep(0.05)
        self.fail(f"the user interface never recorded {line!r}; last: {self.log_lines()[-10:]}")

    def read_start(self, proxy):
        banner, version, empty = proxy.read_lines(3)
        self.assertEqual(banner, "Vorn Proxy\n")
        self.assertTrue(version.startswith("Version: 1.0 ("), version)
        self.assertEqual(empty, "\n")

    def test_exit_confirmed_prints_exiting_and_ends_with_code_0(self):
        proxy = self.start_logged("rclick;menu:Exit;box:ok")
        self.read_start(proxy)
        self.assertEqual(proxy.read_line(), "exiting...\n")
        self.assertIsNone(proxy.read_line(), "nothing after the last line")
        self.assertEqual(proxy.wait_exit(), 0)
        log = self.log_lines()
        self.assertIn("Shell_NotifyIconA NIM_ADD id=1001 callback=1002 tip=Vorn Proxy", log)
        self.assertIn("CreateIconFromResource size=%d" % os.path.getsize(self._icon_path()), log,
                      "the icon is the program's own resource")
        self.assertIn("MessageBoxA text=Exit? caption=Vorn Proxy type=0x21", log)
        self.assertLess(log.index("MessageBoxA answer=1"), log.index("Shell_NotifyIconA NIM_DELETE id=1001"),
                        "shutdown removes the icon")

    def test_exit_cancelled_keeps_running(self):
        proxy = self.start_logged("rclick;menu:Exit;box:cancel")
        self.read_start(proxy)
        self.wait_log("MessageBoxA answer=2")
        time.sleep(0.5)
        self.assertIsNone(proxy.proc.poll(), "Cancel must not end the program")
        self.assertNotIn("Shell_NotifyIconA NIM_DELETE id=1001", self.log_lines())

    def test_cancel_then_ok_ends_after_the_second_confirmation(self):
        proxy = self.start_logged("rclick;menu:Exit;box:cancel;wait:20;rclick;menu:Exit;box:ok")
        self.read_start(proxy)
        self.assertEqual(proxy.read_line(), "exiting...\n")
        self.assertEqual(proxy.wait_exit(), 0)
        self.assertEqual(self.log_lines().count("MessageBoxA text=Exit? caption=Vorn Proxy type=0x21"), 2)

    def test_hide_then_show_console_gives_the_output_back(self):
        proxy = self.start_logged(
            "rclick;menu:Hide Win32 Console;rclick;menu:Show Win32 Console;rclick;menu:Exit;box:ok")
        self.read_start(proxy)
        self.assertEqual(proxy.read_line(), "exiting...\n")
        self.assertEqual(proxy.wait_exit(), 0)

    def test_hidden_console_swallows_the_last_line(self):
        proxy = self.start_logged("rclick;menu:Hide Win32 Console;rclick;menu:Exit;box:ok")
        self.read_start(proxy)
        self.assertIsNone(proxy.read_line(), "the console was let go: 'exiting...' goes nowhere")
        self.assertEqual(proxy.wait_exit(), 0)

    def test_every_entry_of_the_menu_is_there_in_order(self):
        proxy = self.start_logged("rclick;menu:")
        self.read_start(proxy)
        self.wait_log("user chooses menu entry= (not available)")
        appends = [l for l in self.log_lines() if l.startswith("AppendMenuA")]
        self.assertEqual(appends, [
            "AppendMenuA flags=0x0 id=50001 text=Show Win32 Console",
            "AppendMenuA flags=0x0 id=50002 text=Hide Win32 Console",
            "AppendMenuA flags=0x800 id=0 text=",
            "AppendMenuA flags=0x0 id=50004 text=Reload Configuration File",
            "AppendMenuA flags=0x800 id=0 text=",
            "AppendMenuA flags=0x0 id=50006 text=Exit",
        ])
        self.assertIsNone(proxy.proc.poll())

    def _icon_path(self):
        return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "res", "tray-icon.png")


class NoDisplayTest(unittest.TestCase):
    def test_a_display_that_does_not_open_leaves_the_program_iconless_and_running(self):
        proxy = proxyrun.Proxy(proxyrun.EXE, env={"DISPLAY": ":9876"})
        self.addCleanup(proxy.stop)
        self.assertEqual(proxy.read_line(), "Vorn Proxy\n")
        time.sleep(1.0)
        self.assertIsNone(proxy.proc.poll(), "no abort without a display, and the loop keeps going")


if __name__ == "__main__":
    proxyrun.main()
