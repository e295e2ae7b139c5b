"""The macOS tray run under GNUstep's AppKit on Xvfb: the real backend.mm and
the whole tray, built as Objective-C++ against GNUstep with the stand-in
layer of standin/ (the build of -DPELLAMY_GNUSTEP=ON; make check-macos).

It shows the icon, the menu's texts in order, state changes in the open
menu, the two actions, and each way the tray ends: status 0, the icon
removed by the tray's own teardown (not by AppKit's exit), the dashboard
closed, a started daemon left running, nothing printed.

Limits: this checks the backend's logic against GNUstep's AppKit and a
stand-in for the status bar, the Apple events and libdispatch. It does not
show Apple's menu tracking, libdispatch's registration of sources on the
main queue, or the quit Apple event as loginwindow sends it: only a Mac does.
GNUstep quirks the driver works around: the first click may only activate
the application (the menu opens at the second), and a menu may open partly
off-screen. GNUstep's own log lines, in NSLog's form (GNUSTEP_LOG below), are
left out of what the tray printed.
"""

import difflib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "panel"))
import harness  # noqa: E402
from harness import ARGS, DASHBOARD_URL, MENU_TEXTS, eventually  # noqa: E402

# "2026-12-13 03:45:55.798 pellamy-tray[19180:19180] Failed to determine ..."
GNUSTEP_LOG = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} pellamy-tray\[\d+:\d+\] ")
# A highlighted menu item's background in GNUstep's default theme.
WHITE = (255, 255, 255)


def similar(a, b):
    return difflib.SequenceMatcher(None, a, b).ratio() >= 0.8


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=2).close()
        return True
    except OSError:
        return False


def pending_sigterm():
    """In the child before exec: a SIGTERM blocked and pending, which exec keeps."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    os.kill(os.getpid(), signal.SIGTERM)


class GnustepSession(harness.Session):
    name = "gnustep"
    screen = "800x600x24"

    def configure(self):
        # GNUstep keeps defaults and its per-user files here, not in the real
        # home. It has no Dock: its application icon, which stands for one,
        # is hidden, as an accessory application has none.
        self.env["GNUSTEP_USER_ROOT"] = str(self.root / "GNUstep")
        subprocess.run(["defaults", "write", "NSGlobalDomain", "GSSuppressAppIcon", "YES"],
                       env=self.env, check=True, timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    # No session bus, as on macOS: the tray claims its home by a socket.
    def start_bus(self):
        pass

    def press(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "mousedown", "1")

    def release(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "mouseup", "1")

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, timeout=10)

    def daemon_running(self):
        pid = self.root / "home" / ".standin" / "daemon.pid"
        try:
            os.kill(int(pid.read_text()), 0)
            return True
        except (OSError, ValueError):
            return False


class Tray:
    """One tray of the session, with its output and the stand-in's trace."""

    def __init__(self, session, run, *arguments, preexec_fn=None):
        self.session = session
        self.port = free_port()
        folder = session.root / f"run-{run}"
        folder.mkdir()
        self.trace_file = folder / "trace"
        self.output_file = folder / "output"
        # The launcher: records the URL it is handed.
        self.opened_file = folder / "opened"
        browser = folder / "record-url"
        browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_file}'\n")
        browser.chmod(0o755)
        tray = session.root / "bin" / "pellamy-tray"
        if not tray.exists():
            tray.parent.mkdir(exist_ok=True)
            tray.symlink_to(ARGS.tray)
            shutil.copy2(ARGS.tool, tray.parent / "pellamy")
        env = dict(session.env, BROWSER=str(browser), PELLAMY_STANDIN_TRACE=str(self.trace_file))
        with open(self.output_file, "wb") as output:
            self.process = session.spawn(
                [str(tray), "--home", str(session.root / "home"), "--port", str(self.port),
                 *arguments],
                env=env, stdout=output, stderr=output, preexec_fn=preexec_fn)

    def opened(self):
        return self.opened_file.read_text() if self.opened_file.exists() else None

    def trace(self):
        return self.trace_file.read_text().splitlines() if self.trace_file.exists() else []

    def item_box(self):
        shown = [line for line in self.trace() if line.startswith("item shown ")]
        return tuple(int(n) for n in shown[0].split()[2:]) if shown else None

    def printed(self):
        """What the tray itself printed: all but GNUstep's log lines."""
        text = self.output_file.read_text(errors="replace")
        return [line for line in text.splitlines() if not GNUSTEP_LOG.match(line)]

    def wait(self, limit=15):
        try:
            return self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            return None


class GnustepRunTests(unittest.TestCase):
    runs = 0

    @classmethod
    def setUpClass(cls):
        cls.session = GnustepSession()

    @classmethod
    def tearDownClass(cls):
        subprocess.run([str(ARGS.tool), "--home", str(cls.session.root / "home"), "stop"],
                       env=cls.session.env, check=False)
        cls.session.close()

    def start(self, *arguments, preexec_fn=None):
        GnustepRunTests.runs += 1
        return Tray(self.session, GnustepRunTests.runs, *arguments, preexec_fn=preexec_fn)

    def tearDown(self):
        # A tray a failed case left: the next would hand over to it.
        for process in self.session.groups:
            if process.args[0].endswith("pellamy-tray") and process.poll() is None:
                self.session.kill(process)
        self.session.xdotool("mouseup", "1")

    def shown(self, tray):
        """The tray, once its icon stands out on screen."""
        self.assertTrue(eventually(tray.item_box), f"no status item: {tray.trace()}")
        box = tray.item_box()

        def drawn():
            shot = self.session.screenshot()
            rows = shot and shot.glyph(box, shot.background(box))[0]
            # The 16-point glyph is 8 pixels tall at one pixel a point.
            return shot if rows and max(rows) - min(rows) + 1 >= 8 else None

        self.assertTrue(eventually(drawn, 10), "the icon was not drawn")
        return box

    def open_menu(self, tray, box):
        """Presses on the icon and keeps the button down, which keeps GNUstep's
        menu tracking (a press may only activate the application: then again).
        Gives the screen box of the open menu."""
        before = self.session.screenshot()
        x, y = box[0] + box[2] // 2, box[1] + box[3] // 2
        for _ in range(3):
            opened = tray.trace().count("menu opened")
            self.session.press(x, y)
            if eventually(lambda: tray.trace().count("menu opened") > opened, 3):
                break
            self.session.release(x, y)
        self.assertTrue(eventually(lambda: self.session.menu_open(before), 10),
                        f"no menu on screen: {tray.trace()}")
        # GNUstep draws the menu's window in steps: until two shots agree.
        shots = [self.session.screenshot()]
        settled = eventually(lambda: shots.append(self.session.screenshot())
                             or shots[-1].ppm == shots[-2].ppm, 10)
        self.assertTrue(settled, "the menu kept changing")
        return before.changed_box(shots[-1], (0, 0, 0, 0))

    def menu_lines(self, box, name=None):
        """(text, x, y) of each line OCR reads in the menu, top to bottom."""
        return text_boxes(self.session.screenshot(name), box)

    def menu_texts(self, box):
        return [text for text, _, _ in self.menu_lines(box)]

    def choose(self, box, label):
        """Releases the button over the menu's item."""
        lines = self.menu_lines(box)
        found = [(x, y) for text, x, y in lines if similar(text, label)]
        self.assertTrue(found, f"{label!r} not in the menu: {lines}")
        x, y = found[0]
        self.session.xdotool("mousemove", str(x), str(y))
        # GNUstep highlights the item under the pointer at its next periodic
        # event; released before, the button would choose nothing.
        edge = box[0] + box[2] - 6
        self.assertTrue(eventually(lambda: self.session.screenshot().at(edge, y) == WHITE, 10),
                        f"{label!r} not highlighted")
        self.session.release(x, y)

    def status_line(self, box, expected, name=None):
        """Waits until the open menu's first line reads `expected`; the seconds
        until the screenshot that showed it. The bound: the monitor's cycle (a
        2-second pause, a 3-second deadline), the one-second refresh, and two
        seconds for the screenshots' own pace."""
        started = time.monotonic()
        texts = []
        while time.monotonic() < started + 8:
            taken = time.monotonic()
            texts = self.menu_texts(box)
            if texts and similar(texts[0], expected):
                if name:
                    self.session.screenshot(name)
                return round(taken - started, 2)
        self.fail(f"the status line did not read {expected!r} in time: {texts}")

    def ended_well(self, tray, daemon_left=False):
        self.assertEqual(tray.wait(), 0, f"status; trace {tray.trace()}")
        trace = tray.trace()
        self.assertEqual(trace[-1], "item removed", trace)
        self.assertFalse(answers(tray.port), "the dashboard still answers")
        self.assertEqual(tray.printed(), [])
        return trace

    def test_icon_menu_state_changes_and_actions(self):
        tray = self.start("--no-open")
        box = self.shown(tray)
        self.session.screenshot("gnustep-icon")
        menu = self.open_menu(tray, box)
        self.assertTrue(eventually(lambda: similar((self.menu_texts(menu) or [""])[0], "Daemon offline")),
                        "the status line never read 'Daemon offline'")
        texts = self.menu_texts(menu)
        self.session.screenshot("gnustep-menu-offline")
        self.assertEqual(len(texts), 4, texts)
        for text, expected in zip(texts, ("Daemon offline", *MENU_TEXTS)):
            self.assertTrue(similar(text, expected), f"{expected!r} read as {text!r}: {texts}")

        # "Start daemon" starts the tool's daemon; the status follows.
        self.choose(menu, "Start daemon")
        daemon = self.session.root / "home" / ".standin" / "daemon.pid"
        self.assertTrue(eventually(daemon.exists, 10), "the daemon did not start")
        menu = self.open_menu(tray, box)
        FIGURES["setup_required_s"] = self.status_line(menu, "Setup required")

        # Changes made by the tool show in the open menu.
        self.session.tool("init")
        FIGURES["locked_in_open_menu_s"] = self.status_line(
            menu, "Vault locked", name="gnustep-menu-locked")
        self.session.tool("unlock")
        FIGURES["unlocked_in_open_menu_s"] = self.status_line(
            menu, "Vault unlocked", name="gnustep-menu-unlocked")

        self.choose(menu, "Open status dashboard")
        url = eventually(tray.opened)
        self.assertRegex(url or "", DASHBOARD_URL)

        menu = self.open_menu(tray, box)
        self.choose(menu, "Quit tray")
        self.ended_well(tray)
        self.assertTrue(self.session.daemon_running(), "quitting stopped the daemon")
        self.session.screenshot("gnustep-quit")

    def test_each_way_of_ending(self):
        def quit_item(tray, box):
            self.choose(self.open_menu(tray, box), "Quit tray")

        def sigterm_menu_open(tray, box):
            self.open_menu(tray, box)
            self.session.screenshot("gnustep-menu-before-sigterm")
            tray.process.send_signal(signal.SIGTERM)
            self.assertEqual(tray.wait(), 0)

        cases = [
            ("quit item", quit_item, []),
            ("SIGTERM", lambda tray, _: tray.process.send_signal(signal.SIGTERM), []),
            ("SIGTERM with the menu open", sigterm_menu_open,
             ["menu opened", "cancel tracking", "menu closed"]),
            ("quit Apple event", lambda tray, _: tray.process.send_signal(signal.SIGUSR1),
             ["quit event"]),
            ("terminate:", lambda tray, _: tray.process.send_signal(signal.SIGUSR2),
             ["terminate"]),
        ]
        for name, end, expected in cases:
            self.tearDown()
            with self.subTest(name):
                tray = self.start("--no-open")
                box = self.shown(tray)
                self.assertTrue(answers(tray.port))
                started = time.monotonic()
                end(tray, box)
                trace = self.ended_well(tray)
                FIGURES[f"end_{name}_s"] = round(time.monotonic() - started, 2)
                self.assertEqual(trace[:2], ["launching", trace[1]])
                self.assertTrue(trace[1].startswith("item shown"), trace)
                # What happened in between, in order, then the icon removed.
                self.assertEqual([line for line in trace[2:-1] if line in expected], expected,
                                 trace)

    def test_a_sigterm_pending_before_the_loop(self):
        # Without --no-open: the browser would open at the start event, which never comes.
        tray = self.start(preexec_fn=pending_sigterm)
        self.assertEqual(tray.wait(), 0)
        self.assertEqual(tray.trace(), [], "the application ran")
        self.assertIsNone(tray.opened(), "the browser was opened")
        self.assertEqual(tray.printed(), [])


FIGURES = {}


def text_boxes(shot, menu):
    """(text, x, y) of each line OCR reads in the menu's items, the centre of
    its text on screen. GNUstep draws a context menu under a title bar (22
    pixels, dark once thresholded) in a frame, both left out: they hide the
    first line from OCR."""
    left, top, width, height = menu[0] + 3, menu[1] + 22, menu[2] - 6, menu[3] - 22
    image = subprocess.run(
        ["convert", "ppm:-", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
         "-colorspace", "Gray", "-scale", "300%", "-threshold", "50%", "png:-"],
        input=shot.ppm, capture_output=True, check=True, timeout=20).stdout
    tsv = subprocess.run(["tesseract", "-", "-", "--psm", "6", "tsv"], input=image,
                         capture_output=True, check=True, timeout=60).stdout.decode()
    lines = {}
    for row in tsv.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) < 12 or not fields[11].strip():
            continue
        key = (fields[2], fields[3], fields[4])  # block, paragraph, line
        x, y, w, h = (int(v) for v in fields[6:10])
        words, x0, y0, x1, y1 = lines.get(key, ([], x, y, x + w, y + h))
        lines[key] = (words + [fields[11]], min(x0, x), min(y0, y), max(x1, x + w), max(y1, y + h))
    found = [(" ".join(words), left + (x0 + x1) // 6, top + (y0 + y1) // 6)
             for words, x0, y0, x1, y1 in lines.values()]
    return sorted(found, key=lambda line: line[2])


if __name__ == "__main__":
    harness.FIGURES["gnustep"] = FIGURES
    harness.main()
