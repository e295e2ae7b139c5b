"""The tray in trayer, an X11 system tray without a status-notifier watcher,
under openbox on Xvfb: the tray embeds a status icon of its own there. The
shared host cases on a light and a dark tray, its menu read and clicked on
screen, since this menu is drawn by the tray itself and has no D-Bus side;
and a left click opens the dashboard.
"""

import re
import select
import subprocess
import sys
import unittest

import harness
from harness import DASHBOARD_URL, MENU_TEXTS, HostTests, Session, eventually, reads, wait_for

TRAY_PX = 32
BACKGROUNDS = {"light": "0xf6f5f4", "dark": "0x353535"}
# The menu's lines on screen, top to bottom; separators are not lines of text.
MENU_LINES = ("status", *MENU_TEXTS)
# Below the icon, where its tooltip shows.
TOOLTIP_BOX = (0, TRAY_PX + 2, 320, 60)
# A client that takes the keyboard and keeps it, as a screen locker or a
# game does; it says "grabbed" once the server has granted the grab.
KEYBOARD_GRAB = """
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_int, ctypes.c_ulong]
display = x.XOpenDisplay(None)
status = x.XGrabKeyboard(display, x.XDefaultRootWindow(display), 0, 1, 1, 0)
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XSync(display, 0)
print("grabbed" if status == 0 else f"refused {status}", flush=True)
time.sleep(600)
"""


class TrayerSession(Session):
    name = "trayer"
    slot_box = (0, 0, 160, TRAY_PX)
    slot_px = TRAY_PX

    def start_host(self):
        if not hasattr(self, "wm"):
            self.wm = self.spawn(["openbox", "--sm-disable"])
        tint = BACKGROUNDS[self.theme or "dark"]
        self.host = self.spawn(
            ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width",
             "160", "--heighttype", "pixel", "--height", str(TRAY_PX), "--SetDockType", "true",
             "--transparent", "true", "--alpha", "0", "--tint", tint, "--iconspacing", "4"])
        return self.host

    def manager_present(self):
        selection = subprocess.run(["xdotool", "search", "--name", "^panel$"], env=self.env,
                                   capture_output=True, timeout=10)
        return selection.returncode == 0

    def stop_host(self):
        self.kill(self.host)
        eventually(lambda: not self.manager_present())

    def windows_of(self, tray):
        found = subprocess.run(["xdotool", "search", "--pid", str(tray.pid)], env=self.env,
                               capture_output=True, text=True, timeout=10).stdout
        return found.split()

    def registered(self, tray):
        """Whether a window of the tray sits inside another than the root: embedded."""
        for window in self.windows_of(tray):
            tree = subprocess.run(["xwininfo", "-id", window, "-tree"], env=self.env,
                                  capture_output=True, text=True, timeout=10).stdout
            parent = re.search(r"Parent window id: (\S+)( \(the root window\))?", tree)
            if parent and not parent.group(2):
                return True
        return False

    def menu_lines(self, shot, box):
        """The vertical centres of the lines of text in the menu's box."""
        left, top, width, height = box
        background = shot.background(box)
        # Greyed text stands out less than 2:1.
        inked = [any(harness.contrast(shot.at(x, y), background) >= 1.5
                     for x in range(left + 4, left + width - 4))
                 for y in range(top, top + height)]
        lines, start = [], None
        for y, ink in enumerate(inked + [False]):
            if ink and start is None:
                start = y
            elif not ink and start is not None:
                if y - start >= 6:  # taller than a separator
                    lines.append(top + (start + y) // 2)
                start = None
        return lines

    def click_menu(self, tray, label, test=None):
        """Opens the menu on the icon and clicks the line of that label."""
        box = test.open_menu_on_screen(self, tray)
        shot = self.screenshot()
        lines = self.menu_lines(shot, box)
        test.assertEqual(len(lines), len(MENU_LINES), lines)
        self.click(box[0] + box[2] // 2, lines[MENU_LINES.index(label)], 1)


class TrayerTest(HostTests, unittest.TestCase):
    session_class = TrayerSession
    themes = ("light", "dark")

    def host_and_tray(self, theme=None, *arguments):
        session = self.session(theme)
        session.start_host()
        session.wait_for_host(session.manager_present, "tray manager")
        tray = session.start_tray("--no-open", *arguments)
        self.assertTrue(eventually(lambda: session.registered(tray), 30), "not embedded")
        self.assertTrue(eventually(session.icon_drawn), "no icon drawn")
        return session, tray

    def test_icon_present_in_five_starts_in_a_row(self):
        session = self.session()
        session.start_host()
        session.wait_for_host(session.manager_present, "tray manager")
        shown = 0
        for start in range(5):
            tray = session.start_tray("--no-open")
            shown += bool(eventually(lambda: session.registered(tray), 30)
                          and eventually(session.icon_drawn))
            session.click_menu(tray, "Quit tray", self)
            self.assertEqual(tray.wait(timeout=10), 0, f"start {start}")
            self.assertTrue(eventually(lambda: not session.icon_drawn(), 10), f"start {start}")
        self.figure("starts_with_icon_of_5", shown)
        self.assertEqual(shown, 5)

    def test_menu_texts_an_action_and_a_state_change(self):
        session, tray = self.host_and_tray()
        shot, box = self.read_menu_on_screen(session, tray)
        self.assertEqual(len(session.menu_lines(shot, box)), len(MENU_LINES))

        session.click_menu(tray, "Start daemon", self)
        self.assertTrue(eventually(lambda: (session.root / "home" / ".standin" /
                                            "daemon.pid").exists(), 10), "no daemon started")
        # This menu has no D-Bus side: the status is read where the person reads it.
        box = self.open_menu_on_screen(session, tray)
        self.wait_for_status_on_screen(session, box, "Setup required")
        session.tool("init")
        self.wait_for_status_on_screen(session, box, "Vault locked")
        session.close_menu_on_screen()
        # No tooltip covered the open menu; it is back now, with the status it missed.
        self.wait_for_tooltip(session, "Pellamy - Vault locked",
                              "no tooltip with the new status once the menu closed")
        self.unlock_with_the_menu_open(session, tray)

        session.click_menu(tray, "Open status dashboard", self)
        self.assertRegex(self.opened_url(session) or "", DASHBOARD_URL)
        session.tool("stop")

    def test_a_menu_refused_its_grab_leaves_the_tooltip(self):
        session, _ = self.host_and_tray()
        grab = session.spawn([sys.executable, "-c", KEYBOARD_GRAB], stdout=subprocess.PIPE)
        said, _, _ = select.select([grab.stdout], [], [], 30)
        self.assertTrue(said, "the keyboard grab did not answer within 30 s")
        self.assertEqual(grab.stdout.readline().decode().strip(), "grabbed")
        shot = session.screenshot()
        columns, rows = self.icon_at(session, shot)
        session.click(sum(columns) // len(columns), sum(rows) // len(rows), 3)
        # GTK shows no menu without the keyboard; the icon keeps its tooltip.
        self.wait_for_tooltip(session, "Pellamy - Daemon offline",
                              "no tooltip after a menu that could not show")
        lines = session.screenshot("trayer-grab-refused").text_lines((0, TRAY_PX, 320, 200))
        self.assertFalse(reads(lines, "Quit tray"), lines)

    def wait_for_tooltip(self, session, text, failure):
        """Rests the pointer on the icon until its tooltip reads `text`."""
        subprocess.run(["xdotool", "mousemove_relative", "--", "1", "0"], env=session.env,
                       check=True, timeout=10)
        wait_for(lambda: reads(session.screenshot().text_lines(TOOLTIP_BOX), text), failure)

    def test_left_click_opens_the_dashboard(self):
        self.check_left_click_opens_the_dashboard()

    def wait_for_tray_without_host(self, session, tray):
        # An item of its own on the bus; a window only once a tray manager is there.
        self.assertTrue(eventually(lambda: session.owns(session.item_service(tray))))

if __name__ == "__main__":
    harness.main()
