"""The real tray in a real Xfce panel: Xvfb, a private session bus, xfconf and
xfce4-panel with its status tray plugin. What a person sees: the icon of a tray
started before the panel, its size and contrast on light and dark panels, the
icon back after a panel restart, and a prompt quit while a launcher stays.

Run by CTest with the tray, the stand-in tool and a folder for screenshots.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ARGS = argparse.Namespace()

DARK = (0x35, 0x35, 0x35)
LIGHT = (0xF6, 0xF5, 0xF4)


def eventually(condition, limit=20.0):
    """The condition's first true value, checked every 50 ms, or None."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value or None
        time.sleep(0.05)


def luminance(rgb):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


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


class Screenshot:
    def __init__(self, ppm):
        header, rest = ppm.split(b"\n", 1)
        assert header == b"P6", header
        size, rest = rest.split(b"\n", 1)
        self.width, self.height = map(int, size.split())
        _, self.pixels = rest.split(b"\n", 1)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def glyph(self, background):
        """Rows and columns of the pixels that stand out from the panel by 3:1 or more."""
        rows, columns = set(), set()
        best = 1.0
        for y in range(self.height):
            for x in range(self.width):
                pixel = self.at(x, y)
                ratio = contrast(pixel, background)
                if ratio >= 3:
                    rows.add(y)
                    columns.add(x)
                    best = max(best, ratio)
        return rows, columns, best


class Session:
    """One desktop session; every process it starts is in a group of its own,
    killed with it."""

    def __init__(self, size, background):
        self.size = size
        self.background = background
        self.dir = tempfile.TemporaryDirectory(prefix="pellamy-panel-")
        root = Path(self.dir.name)
        self.root = root
        self.groups = []
        config = root / "config"
        channel = config / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        channel.mkdir(parents=True)
        (channel / "xfce4-panel.xml").write_text(panel_xml(size, background))
        (root / "run").mkdir(mode=0o700)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(root),
            "XDG_CONFIG_HOME": str(config),
            "XDG_CACHE_HOME": str(root / "cache"),
            "XDG_DATA_HOME": str(root / "data"),
            "XDG_RUNTIME_DIR": str(root / "run"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        try:
            self._start_display()
            self._start_bus()
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **options):
        process = subprocess.Popen(
            argv, env=self.env, start_new_session=True, stdin=subprocess.DEVNULL, **options
        )
        self.groups.append(process)
        return process

    def _start_display(self):
        read, write = os.pipe()
        self._spawn(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "480x120x24", "-nolisten", "tcp"],
            pass_fds=(write,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write)
        with os.fdopen(read) as display:
            self.env["DISPLAY"] = ":" + display.readline().strip()

    def _start_bus(self):
        bus = self._spawn(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={self.root}/bus"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        bus.stdout.close()

    def start_panel(self):
        self.panel = self._spawn(
            ["xfce4-panel", "--disable-wm-check"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        return self.panel

    def kill_panel(self):
        os.killpg(self.panel.pid, signal.SIGKILL)
        self.panel.wait()
        # Its plugin runs in a process of its own and goes with the bus name.
        eventually(lambda: not self.owns("org.kde.StatusNotifierWatcher"))

    def start_tray(self, *arguments, browser=None):
        bin_dir = self.root / "bin"
        if not bin_dir.exists():
            bin_dir.mkdir()
            (bin_dir / "pellamy-tray").symlink_to(ARGS.tray)
            shutil.copy2(ARGS.tool, bin_dir / "pellamy")
        env = dict(self.env)
        if browser:
            env["BROWSER"] = str(browser)
        tray = subprocess.Popen(
            [str(bin_dir / "pellamy-tray"), "--home", str(self.root / "home"), *arguments],
            env=env,
            start_new_session=True,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.groups.append(tray)
        return tray

    def dbus(self, *arguments):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", *arguments],
            env=self.env,
            capture_output=True,
            text=True,
        )
        return result.stdout if result.returncode == 0 else ""

    def owns(self, name):
        return f'"{name}"' in self.dbus(
            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.ListNames",
        )

    def registered(self):
        return self.dbus(
            "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
            "string:RegisteredStatusNotifierItems",
        )

    def item_registered(self, tray):
        """Whether the watcher lists the tray's item, registered by its object
        path and so named after the connection that owns the item's name."""
        owner = re.search(r'string "([^"]+)"', self.dbus(
            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.GetNameOwner", f"string:{item_of(tray)}",
        ))
        return bool(owner) and f'"{owner.group(1)}/StatusNotifierItem"' in self.registered()

    def screenshot(self, name=None):
        """The panel's strip; kept as PNG under `name` for people to look at."""
        crop = f"{ARGS.width}x{self.size}+0+0"
        ppm = subprocess.run(
            ["import", "-window", "root", "-crop", crop, "ppm:-"],
            env=self.env, capture_output=True,
        ).stdout
        if not ppm:
            return None
        if name:
            ARGS.screenshots.mkdir(parents=True, exist_ok=True)
            subprocess.run(
                ["convert", "ppm:-", str(ARGS.screenshots / f"{name}.png")],
                input=ppm, check=True,
            )
        return Screenshot(ppm)

    def icon_drawn(self):
        shot = self.screenshot()
        return shot if shot and shot.glyph(self.background)[0] else None

    def close(self):
        for process in reversed(self.groups):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        self.dir.cleanup()


def item_of(tray):
    return f"org.kde.StatusNotifierItem-{tray.pid}-1"


FIGURES = {}


class PanelTest(unittest.TestCase):
    def session(self, size, background):
        session = Session(size, background)
        self.addCleanup(session.close)
        return session

    def measure(self, session, name):
        shot = session.screenshot(name)
        rows, _, best = shot.glyph(session.background)
        height = max(rows) - min(rows) + 1
        FIGURES[name] = {
            "panel_px": session.size,
            "glyph_height_px": height,
            "height_share": round(height / session.size, 3),
            "best_contrast": round(best, 1),
        }
        # The panel's whole height stands for its icon box, which is smaller.
        self.assertGreaterEqual(height, 0.55 * session.size, FIGURES[name])

    def test_tray_started_before_the_panel_shows_its_icon_and_survives_a_restart(self):
        session = self.session(32, DARK)
        tray = session.start_tray("--no-open")
        self.assertTrue(eventually(lambda: session.owns(item_of(tray))))

        started = time.monotonic()
        session.start_panel()
        self.assertTrue(eventually(lambda: session.item_registered(tray)))
        self.assertTrue(eventually(session.icon_drawn))
        FIGURES["panel_start_to_icon_s"] = round(time.monotonic() - started, 2)
        self.measure(session, "tray-first-dark-32")

        session.kill_panel()
        self.assertIsNone(session.icon_drawn())
        session.start_panel()
        self.assertTrue(eventually(lambda: session.item_registered(tray)))
        self.assertTrue(eventually(session.icon_drawn))
        self.measure(session, "panel-restarted-dark-32")
        self.assertIsNone(tray.poll())

    def test_glyph_size_and_contrast_on_light_and_dark_panels(self):
        for size in (22, 32):
            for name, background in (("light", LIGHT), ("dark", DARK)):
                with self.subTest(size=size, panel=name):
                    session = self.session(size, background)
                    session.start_panel()
                    self.assertTrue(eventually(lambda: session.owns("org.kde.StatusNotifierWatcher")))
                    tray = session.start_tray("--no-open")
                    self.assertTrue(eventually(lambda: session.item_registered(tray)))
                    self.assertTrue(eventually(session.icon_drawn))
                    self.measure(session, f"{name}-{size}")

    def test_sigterm_ends_the_tray_while_a_launcher_stays(self):
        session = self.session(32, DARK)
        session.start_panel()
        launcher = session.root / "browser"
        pid_file = session.root / "launcher.pid"
        launcher.write_text(f"#!/bin/sh\necho $$ > '{pid_file}'\nexec sleep 30\n")
        launcher.chmod(0o755)
        tray = session.start_tray("--open", browser=launcher)
        self.assertTrue(eventually(lambda: pid_file.exists() and pid_file.read_text().strip()))
        launcher_pid = int(pid_file.read_text())
        self.addCleanup(subprocess.run, ["kill", "-KILL", str(launcher_pid)], check=False)
        self.assertTrue(eventually(lambda: session.item_registered(tray)))

        sent = time.monotonic()
        tray.send_signal(signal.SIGTERM)
        self.assertEqual(tray.wait(timeout=5), 0)
        FIGURES["sigterm_to_exit_with_launcher_s"] = round(time.monotonic() - sent, 3)
        self.assertTrue(Path(f"/proc/{launcher_pid}").exists())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--screenshots", required=True, type=Path)
    parser.add_argument("--width", type=int, default=120)
    parser.parse_known_args(namespace=ARGS)
    ARGS.tray = Path(ARGS.tray).resolve()
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    ARGS.screenshots.mkdir(parents=True, exist_ok=True)
    (ARGS.screenshots / "panel-figures.json").write_text(json.dumps(FIGURES, indent=2) + "\n")
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
