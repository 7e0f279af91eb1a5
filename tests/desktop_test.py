"""The tray on a real desktop: a virtual X display with a notification area, driven by simulated input.

Starts its own Xvfb (on a display number it lets Xvfb pick) and trayer, runs the program there, opens
the menu with a right click on the docked icon, keeps a screenshot of the open menu in the build
folder (with one of the docked icon and of the Exit box), chooses entries with the keyboard and answers the Exit confirmation.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import proxyrun

ARTIFACTS = os.environ.get("VORN_ARTIFACT_DIR", os.getcwd())
TRAYER_STARTS = 3


def wait_until(what, probe, timeout=15.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = probe()
        if result:
            return result
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """Xvfb and trayer, started and ended by the test."""

    def __init__(self):
        self.procs = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number
        self.runtime_dir = tempfile.mkdtemp(prefix="vorn-xdg-")
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime_dir)
        self.env.pop("VORN_UI_SCRIPT", None)
        try:
            self.start_trayer()
        except BaseException:
            self.stop()  # the test's clean-up is not registered yet: nothing must outlive it
            raise
        time.sleep(0.5)  # trayer takes the tray selection after its windows exist

    def start_trayer(self):
        # On a loaded machine trayer sometimes cannot open the display that Xvfb has just said is ready
        # (it exits at once with "cannot open display"); a second start then finds it.
        for _ in range(TRAYER_STARTS):
            trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                       "--height", "28", "--SetDockType", "true"], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(trayer)
            docked = wait_until("the notification area",
                                lambda: self.run("xdotool", "search", "--class", "trayer") or trayer.poll() is not None)
            if docked is not True:
                return
        raise AssertionError(f"trayer ended {TRAYER_STARTS} times before it showed")

    def run(self, *args):
        """Output of a desktop tool, or None when it failed."""
        done = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
        return done.stdout.decode() if done.returncode == 0 else None

    def visible_windows(self, pid):
        out = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid))
        return out.split() if out else []

    def screenshot(self, name):
        path = os.path.join(ARTIFACTS, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        return path

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if getattr(self, "runtime_dir", None):
            shutil.rmtree(self.runtime_dir, ignore_errors=True)


class DesktopTrayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.stop)

    def start_program(self):
        desk = self.desktop
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan-desktop.supp")
        lsan = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "suppressions=" + suppressions]))
        port = proxyrun.free_port()
        proxy = proxyrun.Proxy(proxyrun.EXE, proxyrun.config(port),
                               env={"DISPLAY": desk.display, "XDG_RUNTIME_DIR": desk.runtime_dir, "LSAN_OPTIONS": lsan})
        self.addCleanup(proxy.stop)
        self.assertEqual(proxy.read_start(), proxyrun.start_lines(port))
        icon = wait_until("the docked icon", lambda: desk.visible_windows(proxy.proc.pid))[0]
        return proxy, icon

    def open_menu(self, proxy, icon):
        """Right-clicks the icon until the menu shows (a click that comes while the last popup is
        still closing can be swallowed, as a person who clicks again would find). Returns the number
        of the program's windows before."""
        desk = self.desktop
        pid = str(proxy.proc.pid)
        before = len(desk.visible_windows(pid))
        for _ in range(5):
            time.sleep(0.3)
            desk.run("xdotool", "mousemove", "--window", icon, "5", "5", "click", "3")
            try:
                wait_until("the open menu", lambda: len(desk.visible_windows(pid)) > before, timeout=3.0)
                return before
            except AssertionError:
                continue
        self.fail("the menu did not open")

    def choose(self, proxy, icon, *keys):
        """Opens the menu and types the keys; returns when the menu has closed."""
        desk = self.desktop
        pid = str(proxy.proc.pid)
        before = self.open_menu(proxy, icon)
        desk.run("xdotool", "key", *keys)
        wait_until("the menu to close", lambda: len(desk.visible_windows(pid)) == before)

    def exit_box(self, proxy, icon):
        """Chooses Exit; returns the ids of the confirmation box once it shows."""
        desk = self.desktop
        self.open_menu(proxy, icon)
        desk.run("xdotool", "key", "Up", "Return")  # Up from nothing: the last entry, Exit
        return wait_until("the Exit confirmation", lambda: self.boxes(proxy, icon))

    def boxes(self, proxy, icon):
        """The program's visible windows titled like the box, but the icon (whose name matches too)."""
        found = self.desktop.run("xdotool", "search", "--onlyvisible", "--pid", str(proxy.proc.pid),
                                 "--name", "^Vorn Proxy$")
        return [w for w in (found or "").split() if w != icon]

    def answer_ok(self, proxy, icon, box_ids):
        """Presses Return (OK is the default button) in the box until it closes. No window manager
        runs here to give the new box the focus, so the test gives it, and a key that came before
        the box was ready is pressed again, as a person would."""
        desk = self.desktop
        for _ in range(5):
            desk.run("xdotool", "windowfocus", box_ids[0])
            time.sleep(0.3)
            desk.run("xdotool", "key", "Return")
            try:
                wait_until("the box to close", lambda: proxy.proc.poll() is not None or not self.boxes(proxy, icon),
                           timeout=2.0)
                return
            except AssertionError:
                continue
        self.fail("the Exit box did not take the answer")

    def test_hide_then_show_console_opens_a_terminal_window(self):
        desk = self.desktop
        proxy, icon = self.start_program()
        self.choose(proxy, icon, "Down", "Down", "Return")  # Hide Win32 Console
        self.assertIsNone(desk.run("xdotool", "search", "--onlyvisible", "--name", "^Vorn Proxy console$"))
        self.choose(proxy, icon, "Down", "Return")  # Show Win32 Console
        term = wait_until("the new console window",
                          lambda: desk.run("xdotool", "search", "--onlyvisible", "--name", "^Vorn Proxy console$"))
        desk.screenshot("desktop-console-window.png")
        self.answer_ok(proxy, icon, self.exit_box(proxy, icon))
        self.assertEqual(proxy.wait_exit(timeout=15), 0)
        rest = []
        while (line := proxy.read_line()) is not None:
            rest.append(line)
        self.assertNotIn("exiting...\n", rest, "'exiting...' went to the new console, not the first one")
        wait_until("the console window to close with the program",
                   lambda: desk.run("xdotool", "search", "--onlyvisible", "--name", "^Vorn Proxy console$") is None)
        self.assertTrue(term.split())

    def test_the_new_console_takes_stop_signals_and_closes_on_hide(self):
        desk = self.desktop
        proxy, icon = self.start_program()
        self.choose(proxy, icon, "Down", "Down", "Return")  # Hide Win32 Console
        self.choose(proxy, icon, "Down", "Return")  # Show Win32 Console
        wait_until("the new console window",
                   lambda: desk.run("xdotool", "search", "--onlyvisible", "--name", "^Vorn Proxy console$"))
        # The program blocks its stop signals in all its threads; the terminal it starts must not
        # inherit that, or SIGTERM (a desktop session's end) and SIGINT would never reach it.
        with open(f"/proc/{proxy.proc.pid}/task/{proxy.proc.pid}/children") as f:
            (terminal,) = f.read().split()
        with open(f"/proc/{terminal}/status") as f:
            blocked = int(next(l for l in f if l.startswith("SigBlk:")).split()[1], 16)
        for signum in (signal.SIGTERM, signal.SIGINT):
            self.assertFalse(blocked & 1 << (signum - 1), f"the terminal starts with {signum.name} blocked")
        self.choose(proxy, icon, "Down", "Down", "Return")  # Hide Win32 Console: the terminal is ended
        wait_until("the console window to close",
                   lambda: desk.run("xdotool", "search", "--onlyvisible", "--name", "^Vorn Proxy console$") is None)
        self.answer_ok(proxy, icon, self.exit_box(proxy, icon))
        self.assertEqual(proxy.wait_exit(timeout=15), 0)

    def test_icon_menu_reload_and_exit(self):
        desk = self.desktop
        proxy, icon = self.start_program()
        pid = str(proxy.proc.pid)
        info = desk.run("xwininfo", "-id", icon)
        self.assertIn("IsViewable", info)
        time.sleep(0.3)
        icon_shot = os.path.join(ARTIFACTS, "desktop-tray-icon.png")
        subprocess.run(["import", "-window", icon, icon_shot], env=desk.env, check=True, timeout=30)
        colours = desk.run("convert", icon_shot, "-format", "%c", "histogram:info:-")
        self.assertIn("#146E8C", colours, "the docked icon shows the program's own image (its teal ground)")

        before = self.open_menu(proxy, icon)
        time.sleep(0.3)  # let the menu paint before the picture
        shot = desk.screenshot("desktop-tray-menu.png")
        self.assertGreater(os.path.getsize(shot), 0)

        # Down from nothing: Show, Hide, then Reload (separators are skipped).
        desk.run("xdotool", "key", "Down", "Down", "Down", "Return")
        wait_until("the menu to close", lambda: len(desk.visible_windows(pid)) == before)
        self.assertEqual(proxy.read_line(), "Configuration file 'cfg.json' OK.\n")
        self.assertIsNone(proxy.proc.poll(), "choosing an entry keeps the program running")

        box_ids = self.exit_box(proxy, icon)
        desk.screenshot("desktop-exit-box.png")
        self.answer_ok(proxy, icon, box_ids)
        self.assertEqual(proxy.wait_for("exiting..."), "exiting...\n")
        self.assertEqual(proxy.wait_exit(timeout=15), 0)


if __name__ == "__main__":
    proxyrun.main()
