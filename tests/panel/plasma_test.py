"""The tray in KDE Plasma: plasmashell's system tray, kded5's status-notifier
watcher and openbox under Xvfb, with Plasma's default panel laid out on first
start: the shared host cases in the Breeze and Breeze Dark themes.
"""

import subprocess
import unittest

import harness
from harness import HostTests, Session, eventually

SCREEN_HEIGHT = 600
PANEL_PX = 44


class PlasmaSession(Session):
    name = "plasma"
    screen = f"1024x{SCREEN_HEIGHT}x24"
    # The system tray's first place on the default panel, where an
    # application's item goes before the tray's own applets.
    slot_box = (145, SCREEN_HEIGHT - PANEL_PX, 40, PANEL_PX)
    slot_px = 22

    def configure(self):
        theme = "breeze-dark" if self.theme == "breeze-dark" else "default"
        (self.root / "config" / "plasmarc").write_text(f"[Theme]\nname={theme}\n")
        self.env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                        QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software",
                        XDG_SESSION_TYPE="x11")

    def start_host(self):
        if not hasattr(self, "wm"):
            self.wm = self.spawn(["openbox", "--sm-disable"])
            self.kded = self.spawn(["kded5"])
            # At login the session manager starts kded's second phase, with
            # the watcher in it; here we ask for the watcher alone.
            eventually(lambda: self.owns("org.kde.kded5"), 30)
            subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.kded5",
                            "/kded", "org.kde.kded5.loadModule", "string:statusnotifierwatcher"],
                           env=self.env, check=True, timeout=30, stdout=subprocess.DEVNULL)
        self.host = self.spawn(["plasmashell", "--no-respawn"])
        return self.host

    def stop_host(self):
        # The watcher lives in kded5 and stays: the tray's item must come back
        # in the new shell's system tray all the same.
        self.kill(self.host)


class PlasmaTest(HostTests, unittest.TestCase):
    session_class = PlasmaSession
    themes = ("breeze", "breeze-dark")


if __name__ == "__main__":
    harness.main()
