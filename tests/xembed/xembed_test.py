"""The real tray in an X system tray of the XEmbed kind (trayer under Xvfb, on a
private session bus), and on a desktop with no tray at all: the icon embedded
and drawn on light and dark trays, its menu and clicks, GTK left unloaded where
a status-notifier watcher is, a tray without GTK that stays headless, and the
one notification when nothing can show the icon.

Run by CTest with the tray, the stand-in tool, a folder for screenshots and the
LeakSanitizer suppressions for GTK's caches.
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
from contextlib import closing
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "panel"))
import panel_test  # noqa: E402  (the Xvfb session, screenshots and contrast)
from harness import wait_for  # noqa: E402
from panel_test import DARK, LIGHT, Session  # noqa: E402

ARGS = panel_test.ARGS
HERE = Path(__file__).resolve().parent
NOTICE = "Pellamy tray is running, but this desktop shows no tray icons."
FIGURES = {}


class TraySession(Session):
    """A session whose tray area is trayer's, or none; with `cookie`, its
    display lets in only clients that show the cookie of the session's
    authority file, as a desktop's display does."""

    def __init__(self, size, background, cookie=False):
        self.cookie = cookie
        super().__init__(size, background)
        if getattr(ARGS, "leaks", None):
            self.env["LSAN_OPTIONS"] = f"suppressions={ARGS.leaks}"
        self.urls = self.root / "urls"
        self.browser = self.root / "browser"
        self.browser.write_text(f"#!/bin/sh\necho \"$1\" >> '{self.urls}'\n")
        self.browser.chmod(0o755)

    def _start_display(self):
        if self.cookie:
            authority = self.root / "Xauthority"
            # One entry for any host and display: family, address, number, name, data.
            fields = [b"", b"", b"MIT-MAGIC-COOKIE-1", os.urandom(16)]
            authority.write_bytes(struct.pack(">H", 65535) + b"".join(
                struct.pack(">H", len(field)) + field for field in fields))
            self.env["XAUTHORITY"] = str(authority)
        super()._start_display()

    def _spawn(self, argv, **options):
        if argv[0] == "Xvfb" and self.cookie:
            argv = [*argv, "-auth", self.env["XAUTHORITY"]]
        return super()._spawn(argv, **options)

    def start_host(self):
        tint = "0x" + "".join(f"{c:02x}" for c in self.background)
        self.host = self._spawn(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
             "--width", str(getattr(ARGS, "width", 120)), "--heighttype", "pixel", "--height", str(self.size),
             "--transparent", "true", "--alpha", "0", "--tint", tint],
            stdout=subprocess.DEVNULL,
        )
        return self.host

    def start_trayer(self):
        """Trayer, once its panel shows: a tray started then meets a display
        that is done with trayer's own start."""
        self.start_host()
        self.wait_for_host(lambda: '"panel": ("panel" "trayer")' in self.window_tree(),
                           "trayer panel")
        return self.host

    def start_service(self, *arguments, gate=None):
        """A stand-in service, once it has its name; with `gate`, once that
        file exists, which open_gate() makes."""
        process = self._spawn(
            ["python3", "-B", str(HERE / "standin_services.py"), *arguments,
             *([str(gate)] if gate else [])],
            stdout=subprocess.DEVNULL,
        )
        if not gate:
            self.wait_service(arguments[0])
        return process

    def wait_service(self, kind):
        name = "org.kde.StatusNotifierWatcher" if kind == "watcher" else \
            "org.freedesktop.Notifications"
        wait_for(lambda: self.owns(name), f"the stand-in did not take the name {name}")

    def open_gate(self, gate, kind):
        gate.touch()
        self.wait_service(kind)

    def window_tree(self):
        return subprocess.run(["xwininfo", "-root", "-tree"], env=self.env,
                              capture_output=True, text=True, timeout=20).stdout

    def embedded(self):
        """Whether the tray's icon window sits inside trayer's panel."""
        return '"Pellamy": ("pellamy-tray" "pellamy-tray")' in self.window_tree()

    def wait_embedded(self):
        wait_for(self.embedded, "the tray's icon was not embedded in trayer")

    def wait_drawn(self):
        return wait_for(self.icon_drawn, "no icon was drawn in trayer's slot")

    def visited(self):
        return self.urls.read_text().split() if self.urls.exists() else []

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True)

    def screenshot_full(self, name):
        """The whole screen, an open menu included, kept for people to look at."""
        ARGS.screenshots.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(ARGS.screenshots / f"{name}.png")],
                       env=self.env, check=True)

    def click_icon(self, button):
        self.xdotool("mousemove", str(self.size // 2), str(self.size // 2), "click", str(button))

    def open_menu(self):
        """A right click on the icon, once the menu shows."""
        before = self.screenshot()
        self.click_icon(3)
        wait_for(lambda: self.menu_open(before), "a right click on the icon showed no menu")


def maps_gtk(tray):
    return "libgtk-3.so" in Path(f"/proc/{tray.pid}/maps").read_text()


class XembedTrayTest(unittest.TestCase):
    def session(self, size=32, background=DARK, cookie=False):
        session = TraySession(size, background, cookie)
        self.addCleanup(session.close)
        return session

    def start_tray(self, session, *arguments):
        return session.start_tray("--no-open", *arguments, browser=session.browser)

    def test_icon_is_embedded_and_drawn_on_light_and_dark_trays(self):
        for name, background in (("dark", DARK), ("light", LIGHT)):
            # Each session ends with its case, so the next meets no load of it.
            with self.subTest(tray=name), closing(self.session(32, background)) as session:
                session.start_trayer()
                started = time.monotonic()
                tray = self.start_tray(session)
                session.wait_embedded()
                session.wait_drawn()
                FIGURES[f"start_to_icon_{name}_s"] = round(time.monotonic() - started, 2)
                shot = session.screenshot(f"xembed-{name}-32")
                rows, _, best = shot.glyph(session.slot_box, background)
                height = max(rows) - min(rows) + 1
                FIGURES[f"xembed-{name}-32"] = {"glyph_height_px": height,
                                                "best_contrast": round(best, 1)}
                self.assertGreaterEqual(height, 0.55 * session.size)
                self.assertGreaterEqual(best, 3)
                self.assertTrue(maps_gtk(tray))

    def test_a_display_that_asks_for_a_cookie_gets_it(self):
        session = self.session(cookie=True)
        refused = subprocess.run(["xwininfo", "-root"], capture_output=True,
                                 env={**session.env, "XAUTHORITY": "/dev/null"})
        self.assertNotEqual(refused.returncode, 0)
        session.start_trayer()
        tray = self.start_tray(session)
        session.wait_embedded()
        self.assertTrue(maps_gtk(tray))

    def test_left_click_opens_the_dashboard_and_the_menu_acts(self):
        session = self.session()
        session.start_trayer()
        tray = self.start_tray(session)
        session.wait_embedded()
        session.wait_drawn()
        # Resting on the icon shows the tooltip ("Pellamy - Daemon offline").
        session.xdotool("mousemove", "15", "15", "sleep", "0.2", "mousemove", "16", "16")
        time.sleep(2)
        session.screenshot_full("xembed-tooltip")

        session.click_icon(1)
        urls = wait_for(session.visited, "a left click on the icon opened no dashboard")
        self.assertRegex(urls[0], r"^http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}$")

        # The status line cannot be chosen: the first Down lands on the open entry.
        session.open_menu()
        session.screenshot_full("xembed-menu")
        session.xdotool("key", "Down", "Return")
        wait_for(lambda: len(session.visited()) == 2, "the menu's open entry opened no dashboard")

        session.open_menu()
        session.xdotool("key", "Up", "Return")
        self.assertEqual(tray.wait(timeout=30), 0, "the menu's quit entry did not end the tray")

    def test_a_watcher_wins_over_the_x_tray_and_gtk_stays_unloaded(self):
        session = self.session()
        session.start_service("watcher")
        session.start_trayer()
        tray = self.start_tray(session)
        wait_for(lambda: session.owns(f"org.kde.StatusNotifierItem-{tray.pid}-1"),
                 "the tray's item did not come on the bus")
        time.sleep(4)  # past the grace an X tray gives a watcher
        self.assertFalse(session.embedded())
        self.assertFalse(maps_gtk(tray))
        self.assertIsNone(tray.poll())

    def test_a_later_watcher_wins_only_before_the_x_tray_is_chosen(self):
        for within_grace in (True, False):
            with self.subTest(within_grace=within_grace):
                session = self.session()
                session.start_trayer()
                # Loaded beforehand, so that it takes its name within moments.
                gate = session.root / "watcher-gate"
                session.start_service("watcher", gate=gate)
                tray = self.start_tray(session)
                if within_grace:
                    wait_for(lambda: session.owns(f"org.kde.StatusNotifierItem-{tray.pid}-1"),
                             "the tray's item did not come on the bus")
                else:
                    session.wait_embedded()
                session.open_gate(gate, "watcher")
                time.sleep(4)
                item = f"org.kde.StatusNotifierItem-{tray.pid}-1"
                self.assertEqual(session.owns(item), within_grace)
                self.assertEqual(session.embedded(), not within_grace)
                self.assertIsNone(tray.poll())

    def test_without_gtk_the_tray_stays_headless(self):
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("hiding GTK needs a mount namespace of our own")
        library = subprocess.run(["sh", "-c", "ldconfig -p | grep -m1 'libgtk-3.so.0 '"],
                                 capture_output=True, text=True).stdout.split("=> ")[-1].strip()
        session = self.session()
        session.start_trayer()
        wrapper = session.root / "hidden-gtk"
        wrapper.write_text(f"#!/bin/sh\nmount --bind /dev/null '{library}' && exec \"$@\"\n")
        wrapper.chmod(0o755)
        tools = session.root / "bin"
        tools.mkdir()
        (tools / "pellamy-tray").symlink_to(ARGS.tray)
        shutil.copy2(ARGS.tool, tools / "pellamy")
        tray = session._spawn(
            ["unshare", "-m", "--propagation", "private", str(wrapper), str(tools / "pellamy-tray"),
             "--home", str(session.root / "home"), "--no-open"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        )
        time.sleep(5)
        self.assertFalse(session.embedded())
        self.assertIsNone(tray.poll())
        tray.terminate()
        _, printed = tray.communicate(timeout=5)
        self.assertEqual(tray.returncode, 0)
        self.assertEqual(printed, b"")

    def test_no_tray_at_all_is_said_once_in_a_notification(self):
        for language, notice, action in (
            ("en", NOTICE, "Open status dashboard"),
            ("de", "Pellamy Tray läuft, aber dieser Desktop zeigt keine Tray-Symbole an.",
             "Statusseite öffnen"),
        ):
            with self.subTest(language=language):
                session = self.session()
                record = session.root / "notifications"
                session.start_service("notifications", str(record))
                started = time.monotonic()
                tray = self.start_tray(session, "--lang", language)
                wait_for(record.exists, "no notification came", limit=60)
                FIGURES[f"notice_after_s_{language}"] = round(time.monotonic() - started, 1)
                sent = json.loads(record.read_text())
                self.assertEqual(sent["summary"], notice)
                self.assertEqual(sent["actions"], ["action", action])
                # The stand-in picks the action: the dashboard opens.
                wait_for(session.visited, "the notification's action opened no dashboard")
                time.sleep(3)
                self.assertEqual(len(record.read_text().splitlines()), 1)
                self.assertIsNone(tray.poll())

    def test_an_x_tray_means_no_notification(self):
        session = self.session()
        record = session.root / "notifications"
        session.start_service("notifications", str(record))
        session.start_trayer()
        self.start_tray(session)
        session.wait_embedded()
        time.sleep(11)
        self.assertFalse(record.exists())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--screenshots", required=True, type=Path)
    parser.add_argument("--leaks", required=True)
    parser.add_argument("--width", type=int, default=120)
    parser.parse_known_args(namespace=ARGS)
    ARGS.tray = Path(ARGS.tray).resolve()
    result = unittest.main(argv=[sys.argv[0], "-v", *parser.parse_known_args()[1]],
                           exit=False).result
    ARGS.screenshots.mkdir(parents=True, exist_ok=True)
    (ARGS.screenshots / "xembed-figures.json").write_text(json.dumps(FIGURES, indent=2) + "\n")
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
