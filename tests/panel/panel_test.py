"""The tray in Xfce's panel with its status tray plugin, configured through
xfconf: the shared host cases on 22 and 32 px panels, light and dark, and a
prompt quit on SIGTERM while a browser launcher stays.
"""

import signal
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import HostTests, eventually

ARGS = harness.ARGS

DARK = (0x35, 0x35, 0x35)
LIGHT = (0xF6, 0xF5, 0xF4)
BACKGROUNDS = {"light": LIGHT, "dark": DARK}


def panel_xml(size, background):
    rgba = "".join(f'<value type="double" value="{c / 255:.6f}"/>' for c in background)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{size}"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">{rgba}<value type="double" value="1"/></property>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class XfceSession(harness.Session):
    """A theme is the panel's colour and height, as in "dark-32"."""

    name = "xfce"

    def configure(self):
        colour, size = (self.theme or "dark-32").split("-")
        self.slot_px = int(size)
        self.slot_box = (0, 0, 120, self.slot_px)
        channel = self.root / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        channel.mkdir(parents=True)
        (channel / "xfce4-panel.xml").write_text(panel_xml(self.slot_px, BACKGROUNDS[colour]))

    def start_host(self):
        self.host = self.spawn(["xfce4-panel", "--disable-wm-check"])
        return self.host

    # bench/panel_session.py starts the panel alone.
    start_panel = start_host


class Session(XfceSession):
    """A panel session by height and background, with the hooks a session of
    another tray area overrides: the benchmarks' panel and the XEmbed tests."""

    def __init__(self, size, background):
        self.size, self.background = size, background
        colour = next(name for name, rgb in BACKGROUNDS.items() if rgb == background)
        super().__init__(f"{colour}-{size}")

    def spawn(self, argv, env=None, **options):
        return self._spawn(argv, env=env, **options)

    def _spawn(self, argv, **options):
        return XfceSession.spawn(self, argv, **options)

    def start_display(self):
        self._start_display()

    def _start_display(self):
        XfceSession.start_display(self)


class XfceTest(HostTests, unittest.TestCase):
    session_class = XfceSession
    themes = ("light-22", "dark-22", "light-32", "dark-32")

    def test_sigterm_ends_the_tray_while_a_launcher_stays(self):
        session = self.session()
        session.start_host()
        launcher = session.root / "launcher"
        pid_file = session.root / "launcher.pid"
        launcher.write_text(f"#!/bin/sh\necho $$ > '{pid_file}'\nexec sleep 30\n")
        launcher.chmod(0o755)
        tray = session.start_tray("--open", browser=launcher)
        self.assertTrue(eventually(lambda: pid_file.exists() and pid_file.read_text().strip()))
        launcher_pid = int(pid_file.read_text())
        self.addCleanup(subprocess.run, ["kill", "-KILL", str(launcher_pid)], check=False)
        self.assertTrue(eventually(lambda: session.registered(tray)))

        sent = time.monotonic()
        tray.send_signal(signal.SIGTERM)
        self.assertEqual(tray.wait(timeout=5), 0)
        self.figure("sigterm_to_exit_with_launcher_s", round(time.monotonic() - sent, 3))
        self.assertTrue(Path(f"/proc/{launcher_pid}").exists())


if __name__ == "__main__":
    harness.main()
