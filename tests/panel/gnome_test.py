"""The tray in GNOME Shell on X11 (`--replace` under Xvfb) with the
AppIndicator extension enabled in a private home: the shared host cases on the
shell's own top bar, in its standard and high-contrast themes. Without the
extension, as Debian installs the shell, the tray has no icon to show and
says so once in a notification.
"""

import json
import time
import unittest
from pathlib import Path

import harness
from harness import DASHBOARD_URL, HostTests, Session, eventually

NO_TRAY_TEXT = "Pellamy tray is running, but this desktop shows no tray icons."
NOTIFICATIONS = "org.freedesktop.Notifications"
STANDIN_SERVICES = Path(__file__).resolve().parent.parent / "xembed" / "standin_services.py"

# The extension draws items 16 px tall, whatever the bar's height.
ICON_PX = 16
EXTENSION = "ubuntu-appindicators@ubuntu.com"


class GnomeSession(Session):
    name = "gnome"
    screen = "1024x600x24"
    slot_px = ICON_PX
    extensions = (EXTENSION,)
    # The shell's own banners (no screen lock without GDM, a session of
    # root) would cover the menu.
    as_user = True
    banners = False

    @property
    def slot_box(self):
        # Indicators sit left of the system menu at the bar's right end; the
        # clock in the middle, with its do-not-disturb bell, and the menu's own
        # icons stay outside.
        return (600, 0, 380, 30)

    def configure(self):
        settings = self.root / "config" / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        enabled = ", ".join(f"'{name}'" for name in self.extensions)
        contrast = "true" if self.theme == "high-contrast" else "false"
        (settings / "keyfile").write_text(f"""[org/gnome/shell]
enabled-extensions=[{enabled}]
disable-user-extensions=false
welcome-dialog-last-shown-version='99'

[org/gnome/desktop/a11y/interface]
high-contrast={contrast}

[org/gnome/desktop/notifications]
show-banners={str(self.banners).lower()}

[org/gnome/desktop/interface]
enable-animations=false
clock-show-date=false
""")
        self.env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME",
                        XDG_SESSION_TYPE="x11", LIBGL_ALWAYS_SOFTWARE="1")

    def start_host(self):
        # No system bus here: the shell's calls to logind meet a bus without it.
        env = dict(self.env, DBUS_SYSTEM_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.host = self.spawn(["gnome-shell", "--x11", "--replace", "--sm-disable"], env=env)
        return self.host


class GnomeTest(HostTests, unittest.TestCase):
    session_class = GnomeSession
    themes = ("default", "high-contrast")


class PlainGnomeSession(GnomeSession):
    name = "gnome-plain"
    extensions = ()
    banners = True


class GnomeWithoutExtensionTest(unittest.TestCase):
    def test_one_notification_says_there_is_no_tray(self):
        session = PlainGnomeSession()
        self.addCleanup(session.close)
        session.start_host()
        self.assertTrue(eventually(lambda: session.owns("org.gnome.Shell"), 60))
        # The shell's own server runs on gjs, which Debian's shell only
        # recommends: a stand-in records the notification and picks its action.
        record = session.root / "notifications.jsonl"
        session.spawn(["/usr/bin/python3", "-B", str(STANDIN_SERVICES), "notifications",
                       str(record)])
        self.assertTrue(eventually(lambda: session.owns(NOTIFICATIONS), 30))
        started = time.monotonic()
        tray = session.start_tray("--no-open")
        said = eventually(lambda: record.exists() and record.read_text(), 30)
        harness.FIGURES.setdefault(session.name, {})["start_to_notification_s"] = (
            round(time.monotonic() - started, 1) if said else None)
        session.screenshot(f"{session.name}-no-tray")
        self.assertTrue(said, "no notification")
        notification = json.loads(said.splitlines()[0])
        self.assertEqual(notification["body"] or notification["summary"], NO_TRAY_TEXT)
        self.assertIn("Open status dashboard", notification["actions"])
        # The stand-in picked the action: the dashboard opens.
        self.assertRegex(eventually(lambda: session.browser_log.exists()
                                    and session.browser_log.read_text()) or "", DASHBOARD_URL)
        time.sleep(12)
        self.assertEqual(len(record.read_text().splitlines()), 1)
        self.assertIsNone(tray.poll())

if __name__ == "__main__":
    harness.main()
