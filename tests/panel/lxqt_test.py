"""The tray in LXQt's panel with its Status Notifier plugin, under openbox on
Xvfb: the shared host cases in LXQt's light and dark themes, and a left click
on the icon, which LXQt turns into Activate, opens the dashboard.
"""

import unittest

import harness
from harness import HostTests, Session

PANEL_PX = 32


class LxqtSession(Session):
    name = "lxqt"
    slot_box = (0, 0, 480, PANEL_PX)
    slot_px = PANEL_PX

    def configure(self):
        lxqt = self.root / "config" / "lxqt"
        lxqt.mkdir()
        (lxqt / "lxqt.conf").write_text(
            f"[General]\ntheme={self.theme or 'light'}\nicon_theme=hicolor\n")
        (lxqt / "panel.conf").write_text(f"""[General]
__userfile__=true

[panel1]
plugins=statusnotifier
position=Top
panelSize={PANEL_PX}
iconSize=22
lineCount=1
width=100
width-percent=true
alignment=-1
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Left
""")

    def start_host(self):
        if not hasattr(self, "wm"):
            self.wm = self.spawn(["openbox", "--sm-disable"])
        self.host = self.spawn(["lxqt-panel"])
        return self.host


class LxqtTest(HostTests, unittest.TestCase):
    session_class = LxqtSession
    themes = ("light", "dark")

    def test_left_click_opens_the_dashboard(self):
        self.check_left_click_opens_the_dashboard()

if __name__ == "__main__":
    harness.main()
