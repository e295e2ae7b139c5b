"""The notification that the daemon stopped, as a person meets it: the real
tray beside the stand-in tool in xfce4-notifyd, a notification server of
Debian's, under Xvfb on a private session bus, with a stand-in watcher so the
tray has a host for its icon. In English and in German the daemon runs, then
stops; the notification shows its texts and its action button, read back
from the screen and kept as notify-LANG.png; a click on the button starts the
daemon again, and once it answers the notification is withdrawn.
"""

import glob
import re
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "panel"))

import harness  # noqa: E402
from harness import WATCHER, Session, eventually  # noqa: E402

STANDIN_SERVICES = HERE.parent / "xembed" / "standin_services.py"
SERVER = "org.freedesktop.Notifications"

# Status while the daemon runs, status once it stopped, then the
# notification's summary, body and action.
TEXTS = {
    "en": ("Setup required", "Daemon offline", "Pellamy daemon stopped",
           "The vault service no longer answers.", "Start daemon"),
    "de": ("Einrichtung erforderlich", "Dienst offline", "Pellamy-Dienst wurde beendet",
           "Der Tresordienst antwortet nicht mehr.", "Dienst starten"),
}


def words(text):
    return re.findall(r"[\w-]+", text.lower())


def changed_area(shot, blank):
    """The box (left, top, width, height) of what differs from the blank screen."""
    stride = shot.width * 3
    rows = [y for y in range(shot.height)
            if shot.pixels[y * stride:(y + 1) * stride] != blank.pixels[y * stride:(y + 1) * stride]]
    columns = [x for x in range(shot.width)
               if any(shot.pixels[y * stride + x * 3:y * stride + x * 3 + 3]
                      != blank.pixels[y * stride + x * 3:y * stride + x * 3 + 3]
                      for y in rows[::4])]
    return (min(columns), min(rows), max(columns) - min(columns) + 1, max(rows) - min(rows) + 1)


def standing_still(session):
    """Whether two grabs of the screen in a row came out the same, soon."""
    previous = [session.grab()]

    def same_as_before():
        current = session.grab()
        same = current == previous[0]
        previous[0] = current
        return same

    return eventually(same_as_before)


class NotifydSession(Session):
    name = "notify"
    screen = "800x480x24"

    def configure(self):
        # Notifications stay up to a minute, however slowly a loaded machine
        # reads and clicks them.
        channel = self.root / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        channel.mkdir(parents=True)
        (channel / "xfce4-notifyd.xml").write_text(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<channel name="xfce4-notifyd" version="1.0">\n'
            '  <property name="expire-timeout" type="int" value="60"/>\n'
            '</channel>\n')

    def start_host(self):
        self.spawn(["/usr/bin/python3", "-B", str(STANDIN_SERVICES), "watcher"])
        (notifyd,) = glob.glob("/usr/lib/*/xfce4/notifyd/xfce4-notifyd")
        self.host = self.spawn([notifyd])
        return eventually(lambda: self.owns(WATCHER) and self.owns(SERVER))

    def start_daemon(self):
        return self.spawn([str(harness.ARGS.tool), "--home", str(self.root / "home"), "daemon"])

    def daemon_runs(self):
        pid_file = self.root / "home" / ".standin" / "daemon.pid"
        try:
            return Path(f"/proc/{pid_file.read_text().strip()}").exists()
        except (OSError, ValueError):
            return False

    def status(self, tray):
        menu = self.menu(tray)
        return menu[0][1] if menu else None

    def word_boxes(self, shot, box):
        """(word, centre x, centre y) of each word OCR reads in the box."""
        left, top, width, height = box
        image = subprocess.run(
            ["convert", "ppm:-", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
             "-colorspace", "Gray", "-scale", "300%", "png:-"],
            input=shot.ppm, capture_output=True, check=True, timeout=20).stdout
        tsv = subprocess.run(["tesseract", "-", "-", "--psm", "11", "tsv"], input=image,
                             capture_output=True, check=True, timeout=60).stdout.decode()
        found = []
        for row in tsv.splitlines()[1:]:
            cells = row.split("\t")
            if len(cells) == 12 and cells[11].strip():
                x, y, w, h = (int(cell) for cell in cells[6:10])
                found.append((cells[11].strip().lower(),
                              left + (x + w / 2) / 3, top + (y + h / 2) / 3))
        return found


class StopNotification(unittest.TestCase):
    def check_language(self, language):
        running, offline, summary, body, action = TEXTS[language]
        session = NotifydSession()
        self.addCleanup(session.close)
        self.assertTrue(session.start_host(), "xfce4-notifyd or the watcher did not start")
        blank = session.screenshot()
        session.start_daemon()
        tray = session.start_tray("--no-open", "--lang", language)
        self.assertTrue(eventually(lambda: session.status(tray) == running),
                        f"the tray did not show {running!r}")

        session.tool("stop")
        self.assertTrue(eventually(lambda: session.status(tray) == offline),
                        f"the tray did not show {offline!r}")
        shown = eventually(lambda: (shot := session.screenshot())
                           and shot.changed_rows(blank, (0, 0, 0, 0)) >= 40 and shot)
        self.assertTrue(shown, "no notification came on screen")
        # Once it stands still, past its fade-in; kept for people to look at.
        self.assertTrue(standing_still(session), "the notification never stood still")
        shot = session.screenshot(f"notify-{language}")
        found = session.word_boxes(shot, changed_area(shot, blank))
        read = [part for word, _, _ in found for part in words(word)]
        for text in (summary, body, action):
            for word in words(text):
                self.assertIn(word, read, f"{text!r} is not on screen: {read}")

        # The button is the line with the action's last word, below the body.
        last = words(action)[-1]
        targets = [(x, y) for word, x, y in found if word == last]
        self.assertTrue(targets, f"no {action!r} button found")
        x, y = max(targets, key=lambda target: target[1])
        session.click(int(x), int(y), 1)
        self.assertTrue(eventually(session.daemon_runs), "the action did not start the daemon")
        self.assertTrue(eventually(lambda: session.status(tray) == running),
                        f"the tray did not show {running!r} again")
        self.assertTrue(
            eventually(lambda: (shot := session.screenshot())
                       and shot.changed_rows(blank, (0, 0, 0, 0)) == 0),
            "the notification was not withdrawn")
        session.tool("stop")

    def test_english(self):
        self.check_language("en")

    def test_german(self):
        self.check_language("de")


if __name__ == "__main__":
    harness.main()
