"""What every desktop host test shares: a private session (a display, a
session bus, processes in groups of their own that end with it), the tray and
the stand-in tool started in it, the tray's item and menu read over D-Bus,
screenshots and the measure of the icon in them, and the figures each host
test leaves beside its screenshots.

A host test subclasses Session with the start and stop of its host and the
strip of screen where the host draws its items, and HostTests with that
session; main() runs it.
"""

import argparse
import collections
import difflib
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

try:
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except ImportError:
    # A Python without GLib's bindings still runs a bare session (the
    # benchmarks' panel); the tests run Debian's own, which has them.
    Gio = GLib = None

ARGS = argparse.Namespace()
FIGURES = {}

ITEM_PREFIX = "org.kde.StatusNotifierItem-"
WATCHER = "org.kde.StatusNotifierWatcher"
MENU_TEXTS = ("Open status dashboard", "Start daemon", "Quit tray")
DASHBOARD_URL = r"^http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}\n$"
GTK_LEAKS = Path(__file__).resolve().parent.parent.parent / "sanitizer" / "gtk_leaks.supp"
# The unprivileged account that runs desktops refusing root (sway).
DESKTOP_USER = "pellamy-desktop"
BUS_FOR_ROOT_TOO = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="root"/>
    <allow user="%s"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % DESKTOP_USER


def eventually(condition, limit=20.0):
    """The condition's first true value, checked every 50 ms, or None."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value or None
        time.sleep(0.05)


def wait_for(condition, failure, limit=60.0):
    """The condition's first true value within `limit` seconds; else the test
    fails with `failure`, what did not happen. The bounds are for a loaded
    machine running a sanitizer build: generous, since a state that comes
    returns at once."""
    value = eventually(condition, limit)
    if not value:
        raise AssertionError(f"{failure} (waited {limit:g} s)")
    return value


def reads(lines, text):
    """Whether OCR's lines hold the text; OCR may miss a letter, and a line
    may begin with text of the host's that shares the rows."""
    return max((difflib.SequenceMatcher(None, text, part).ratio()
                for line in lines for part in (line, line[-len(text):])), default=0) >= 0.8


def luminance(rgb):
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


class Screenshot:
    """A binary PPM (P6, 8 bits a channel), as import and grim write it."""

    def __init__(self, ppm):
        fields, start = [], 0
        while len(fields) < 4:
            while ppm[start : start + 1].isspace():
                start += 1
            if ppm[start : start + 1] == b"#":
                start = ppm.index(b"\n", start)
                continue
            end = start
            while not ppm[end : end + 1].isspace():
                end += 1
            fields.append(ppm[start:end])
            start = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.ppm = ppm
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = ppm[start + 1 :]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def background(self, box):
        """The commonest colour in the box (left, top, width, height)."""
        left, top, width, height = box
        counts = collections.Counter(
            self.at(x, y) for y in range(top, top + height) for x in range(left, left + width)
        )
        return counts.most_common(1)[0][0]

    def frame_background(self, box, thickness):
        """The commonest colour along the inside of the box's edges."""
        left, top, width, height = box
        counts = collections.Counter(
            self.at(x, y) for y in range(top, top + height) for x in range(left, left + width)
            if min(x - left, y - top, left + width - 1 - x, top + height - 1 - y) < thickness
        )
        return counts.most_common(1)[0][0]

    def glyph(self, box, background):
        """Rows, columns and best contrast of the pixels in the box that stand
        out from the background by 3:1 or more."""
        left, top, width, height = box
        rows, columns, best = set(), set(), 1.0
        for y in range(top, top + height):
            for x in range(left, left + width):
                ratio = contrast(self.at(x, y), background)
                if ratio >= 3:
                    rows.add(y)
                    columns.add(x)
                    best = max(best, ratio)
        return rows, columns, best

    def changed_rows(self, other, outside):
        """How many rows changed outside the box's rows."""
        stride = self.width * 3
        _, top, _, height = outside
        return sum(
            1 for y in range(self.height)
            if not top <= y < top + height
            and self.pixels[y * stride : (y + 1) * stride] != other.pixels[y * stride : (y + 1) * stride]
        )

    def text_lines(self, box):
        """The lines of text that OCR reads in the box, dark text on light
        or light on dark, greyed text included."""
        left, top, width, height = box
        dark = luminance(self.background(box)) < 0.4
        image = subprocess.run(
            ["convert", "ppm:-", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
             "-colorspace", "Gray", *(["-negate"] if dark else []), "-scale", "300%",
             "-threshold", "75%", "png:-"],
            input=self.ppm, capture_output=True, check=True, timeout=20).stdout
        text = subprocess.run(["tesseract", "-", "-", "--psm", "6"], input=image,
                              capture_output=True, check=True, timeout=60).stdout
        return [line.strip() for line in text.decode(errors="replace").splitlines()
                if line.strip()]

    def changed_box(self, other, outside):
        """The box (left, top, width, height) of the pixels that changed
        outside the box `outside`."""
        left, top, width, height = outside
        xs, ys = [], []
        for y in range(self.height):
            for x in range(self.width):
                if left <= x < left + width and top <= y < top + height:
                    continue
                if self.at(x, y) != other.at(x, y):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)

    def differs(self, other, box):
        left, top, width, height = box
        return any(
            self.at(x, y) != other.at(x, y)
            for y in range(top, top + height)
            for x in range(left, left + width)
        )


def desktop_user():
    """The unprivileged account, made on first use when running as root."""
    try:
        return pwd.getpwnam(DESKTOP_USER)
    except KeyError:
        subprocess.run(
            ["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
             DESKTOP_USER],
            check=True,
        )
        return pwd.getpwnam(DESKTOP_USER)


class Bus:
    """A client of the session's private bus."""

    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None,
        )

    def call(self, name, path, interface, method, arguments=None, reply=None, timeout_ms=2000):
        try:
            result = self.connection.call_sync(
                name, path, interface, method, arguments,
                GLib.VariantType(reply) if reply else None,
                Gio.DBusCallFlags.NONE, timeout_ms, None,
            )
        except GLib.Error:
            return None
        return result.unpack() if result is not None else ()

    def property(self, name, path, interface, prop):
        value = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (interface, prop)), "(v)")
        return value[0] if value else None

    def names(self):
        listed = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListNames", None, "(as)")
        return listed[0] if listed else []

    def owner(self, name):
        owner = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetNameOwner", GLib.Variant("(s)", (name,)), "(s)")
        return owner[0] if owner else None

    def close(self):
        self.connection.close_sync(None)


class Session:
    """One desktop session; every process it starts is in a group of its own,
    killed with it. Subclasses start the host (start_host, stop_host), say
    where it draws items (slot_box, slot_px) and take screenshots (grab)."""

    name = "desktop"
    # Left, top, width, height of the host's item area, and the slot's size.
    slot_box = (0, 0, 120, 32)
    slot_px = 32
    as_user = False

    def __init__(self, theme=None):
        self.theme = theme
        self.groups = []
        self._bus = None
        self.host = None
        self.dir = tempfile.TemporaryDirectory(prefix=f"pellamy-{self.name}-")
        self.root = Path(self.dir.name)
        self.user = desktop_user() if self.as_user and os.getuid() == 0 else None
        for folder in ("config", "cache", "data", "run", "home"):
            (self.root / folder).mkdir(mode=0o700)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(self.root),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_RUNTIME_DIR": str(self.root / "run"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            # The sanitizer build's tray: GTK's caches live until exit, by design.
            "LSAN_OPTIONS": f"suppressions={GTK_LEAKS}",
        }
        self.browser_log = self.root / "browser.log"
        browser = self.root / "record-url"
        browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.browser_log}'\n")
        browser.chmod(0o755)
        try:
            self.configure()
            if self.user:
                subprocess.run(["chown", "-R", f"{self.user.pw_uid}:{self.user.pw_gid}",
                                str(self.root)], check=True)
                self.root.chmod(0o755)
            self.start_display()
            self.start_bus()
        except BaseException:
            self.close()
            raise

    # What a host sets up before its display and bus: files in the home.
    def configure(self):
        pass

    def start_display(self):
        read, write = os.pipe()
        self.spawn(
            # No reset when the last client leaves: a display that refuses
            # connections while it resets would fail whoever comes next.
            ["Xvfb", "-displayfd", str(write), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write,),
        )
        os.close(write)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            raise AssertionError(f"Xvfb ended at its start:\n{self.log_tail()}")
        self.env["DISPLAY"] = ":" + number

    screen = "640x240x24"

    def spawn(self, argv, env=None, **options):
        if self.user:
            argv = ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                    "--clear-groups", "--reset-env", "--", "env", *self.env_list(env), *argv]
            env = {}
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", self.log_file())
        process = subprocess.Popen(argv, env=self.env if env is None else env,
                                   start_new_session=True, stdin=subprocess.DEVNULL, **options)
        self.groups.append(process)
        return process

    def env_list(self, env):
        return [f"{key}={value}" for key, value in (env or self.env).items()]

    def log_file(self):
        if not hasattr(self, "_log"):
            self._log = open(self.root / "session.log", "ab")
        return self._log

    def log_tail(self):
        """The end of what the session's processes wrote, for a failure's message."""
        self.log_file().flush()
        return (self.root / "session.log").read_text(errors="replace")[-3000:]

    def wait_for_host(self, present, what):
        """Waits until the host shows `present()`; fails at once, with the
        log, if the host ends."""
        wait_for(lambda: present() or self.host.poll() is not None, f"the host showed no {what}")
        if not present():
            raise AssertionError(f"the host ended at its start, status {self.host.returncode}, "
                                 f"with no {what}:\n{self.log_tail()}")

    def start_bus(self):
        config = ["--session"]
        if self.user:
            # A session bus lets in its own user only; the test reads it as root.
            (self.root / "bus.conf").write_text(BUS_FOR_ROOT_TOO)
            config = [f"--config-file={self.root}/bus.conf"]
        bus = self.spawn(
            ["dbus-daemon", *config, "--nofork", "--print-address=1",
             f"--address=unix:path={self.root}/run/bus"],
            stdout=subprocess.PIPE,
        )
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        bus.stdout.close()

    def clip(self, box):
        """The box cut to the item area."""
        left, top, width, height = box
        area_left, area_top, area_width, area_height = self.slot_box
        x0, y0 = max(left, area_left), max(top, area_top)
        x1 = min(left + width, area_left + area_width)
        y1 = min(top + height, area_top + area_height)
        return (x0, y0, x1 - x0, y1 - y0)

    def start_host(self):
        raise NotImplementedError

    def stop_host(self):
        """Kills the host and waits until its watcher has left the bus."""
        self.kill(self.host)
        eventually(lambda: not self.owns(WATCHER))

    def kill(self, process):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()

    def start_tray(self, *arguments, browser=None):
        """The tray beside the stand-in tool; BROWSER records the URLs it opens."""
        tray = self.root / "bin" / "pellamy-tray"
        if not tray.exists():
            tray.parent.mkdir(exist_ok=True)
            tray.symlink_to(ARGS.tray)
            shutil.copy2(ARGS.tool, tray.parent / "pellamy")
        env = dict(self.env, BROWSER=str(browser or self.root / "record-url"))
        return self.spawn([str(tray), "--home", str(self.root / "home"), *arguments], env=env)

    def tool(self, command):
        """Flips the stand-in daemon's state: init, unlock, lock, stop."""
        subprocess.run([ARGS.tool, "--home", str(self.root / "home"), command], check=True,
                       env=self.env, stdout=subprocess.DEVNULL)

    @property
    def bus(self):
        if not self._bus:
            self._bus = Bus(self.env["DBUS_SESSION_BUS_ADDRESS"])
        return self._bus

    def owns(self, name):
        # By dbus-send, so that a session without a test needs no GLib bindings.
        names = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
            env=self.env, capture_output=True, text=True, timeout=10,
        ).stdout
        return f'"{name}"' in names

    def item_service(self, tray):
        # setpriv and env exec, so the tray keeps the pid of the process started.
        return f"{ITEM_PREFIX}{tray.pid}-1"

    def registered(self, tray):
        """Whether the watcher lists the tray's item, by its name or its
        connection's unique name."""
        items = self.bus.property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                  "RegisteredStatusNotifierItems") or []
        service = self.item_service(tray)
        unique = self.bus.owner(service)
        # Watchers list an item registered by its path as the connection's
        # name and the path, joined by "/" or by "@" (GNOME's extension).
        return any(item.startswith(service) or item == unique
                   or (unique and item.startswith((unique + "/", unique + "@")))
                   for item in items)

    def menu(self, tray):
        """(id, label, enabled) of each item of the tray's menu, as hosts read it."""
        service = self.item_service(tray)
        path = self.bus.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                 "Menu")
        if not path:
            return []
        layout = self.bus.call(service, path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        if not layout:
            return []
        return [(child[0], child[1].get("label", ""), child[1].get("enabled", True))
                for child in layout[1][2] if child[1].get("type") != "separator"]

    def click_menu(self, tray, label):
        """Activates the menu item with that label, as a host does on a click."""
        service = self.item_service(tray)
        (item,) = [entry for entry, text, _ in self.menu(tray) if text == label]
        arguments = GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0))
        return self.bus.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event", arguments)

    def grab(self):
        """A PPM of the whole screen."""
        return subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, timeout=20).stdout

    def screenshot(self, name=None):
        """The screen; kept as PNG under `name` for people to look at."""
        ppm = self.grab()
        if not ppm:
            return None
        if name:
            ARGS.screenshots.mkdir(parents=True, exist_ok=True)
            subprocess.run(["convert", "ppm:-", str(ARGS.screenshots / f"{name}.png")],
                           input=ppm, check=True, timeout=20)
        return Screenshot(ppm)

    def icon_drawn(self):
        """The screenshot once something as tall as an icon stands out in the item area."""
        shot = self.screenshot()
        if not shot:
            return None
        rows = shot.glyph(self.slot_box, shot.background(self.slot_box))[0]
        return shot if rows and max(rows) - min(rows) + 1 >= 0.55 * self.slot_px else None

    def click(self, x, y, button):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)],
                       env=self.env, check=True, timeout=10)

    def menu_open(self, before):
        """Whether a popup now covers part of the screen outside the bar."""
        shot = self.screenshot()
        return shot and shot.changed_rows(before, self.slot_box) >= 20

    def close_menu_on_screen(self):
        subprocess.run(["xdotool", "key", "Escape"], env=self.env, check=True, timeout=10)

    def close(self):
        """Ends the session; once, however often it is called."""
        if self._bus:
            self._bus.close()
            self._bus = None
        for process in reversed(self.groups):
            self.kill(process)
        self.groups.clear()
        if hasattr(self, "_log"):
            self._log.close()
        self.dir.cleanup()


class HostTests:
    """The cases every host must pass; a host's test class mixes this into
    unittest.TestCase and names its Session subclass and themes."""

    session_class = Session
    themes = (None,)

    def session(self, theme=None):
        session = self.session_class(theme)
        self.addCleanup(session.close)
        return session

    def figure(self, key, value):
        FIGURES.setdefault(self.session_class.name, {})[key] = value

    def host_and_tray(self, theme=None, *arguments):
        session = self.session(theme)
        session.start_host()
        session.wait_for_host(lambda: session.owns(WATCHER), "watcher")
        tray = session.start_tray("--no-open", *arguments)
        self.assertTrue(eventually(lambda: session.registered(tray)), "not registered")
        self.assertTrue(eventually(session.icon_drawn), "no icon drawn")
        return session, tray

    def measure(self, session, shot_name):
        shot = session.screenshot(f"{session.name}-{shot_name}")
        rows, columns, _ = shot.glyph(session.slot_box, shot.background(session.slot_box))
        self.assertTrue(rows, shot_name)
        # Some hosts draw a box of their own around items: the icon is seen
        # against the commonest colour of a frame just outside it.
        left, top, right, bottom = min(columns), min(rows), max(columns), max(rows)
        box = session.clip((left - 3, top - 3, right - left + 7, bottom - top + 7))
        background = shot.frame_background(box, 2)
        rows, columns, best = shot.glyph(box, background)
        height = max(rows) - min(rows) + 1
        figures = {
            "slot_px": session.slot_px,
            "glyph_height_px": height,
            "glyph_width_px": max(columns) - min(columns) + 1,
            "height_share": round(height / session.slot_px, 3),
            "best_contrast": round(best, 1),
            "background": "#%02x%02x%02x" % background,
        }
        self.figure(f"icon-{shot_name}", figures)
        self.assertGreaterEqual(height, 0.55 * session.slot_px, figures)
        self.assertGreaterEqual(best, 3, figures)
        return columns, rows

    def test_icon_size_and_contrast_in_each_theme(self):
        for theme in self.themes:
            with self.subTest(theme=theme):
                session, _ = self.host_and_tray(theme)
                self.measure(session, f"theme-{theme or 'default'}")

    def test_icon_present_in_five_starts_in_a_row(self):
        session = self.session()
        session.start_host()
        session.wait_for_host(lambda: session.owns(WATCHER), "watcher")
        shown = 0
        for start in range(5):
            tray = session.start_tray("--no-open")
            shot = eventually(lambda: session.registered(tray)) and eventually(session.icon_drawn)
            shown += bool(shot)
            session.click_menu(tray, "Quit tray")
            self.assertEqual(tray.wait(timeout=10), 0)
            # Gone, or another item moved into its place.
            self.assertTrue(eventually(lambda: not session.registered(tray), 10), f"start {start}")
            if shot:
                self.assertTrue(eventually(lambda: (lambda now: now and now.differs(
                    shot, session.slot_box))(session.screenshot()), 10), f"start {start}")
        self.figure("starts_with_icon_of_5", shown)
        self.assertEqual(shown, 5)

    def test_menu_texts_an_action_and_a_state_change(self):
        session, tray = self.host_and_tray()
        labels = eventually(lambda: [text for _, text, _ in session.menu(tray)
                                     if text != "Waiting for Pellamy"] or None)
        self.assertEqual(labels, ["Daemon offline", *MENU_TEXTS])
        self.read_menu_on_screen(session, tray)

        # "Start daemon" starts the stand-in daemon; the status follows.
        session.click_menu(tray, "Start daemon")
        self.assertTrue(eventually(lambda: session.menu(tray)[0][1] == "Setup required", 15))
        session.tool("init")
        changed = time.monotonic()
        self.assertTrue(eventually(lambda: session.menu(tray)[0][1] == "Vault locked", 15))
        self.figure("state_change_over_dbus_s", round(time.monotonic() - changed, 2))
        enabled = {text: on for _, text, on in session.menu(tray)}
        self.assertEqual(enabled, {"Vault locked": False, "Open status dashboard": True,
                                   "Start daemon": False, "Quit tray": True})
        self.unlock_with_the_menu_open(
            session, tray,
            lambda: eventually(lambda: session.menu(tray)[0][1] == "Vault unlocked", 15))

        session.click_menu(tray, "Open status dashboard")
        self.assertRegex(self.opened_url(session) or "", DASHBOARD_URL)
        session.tool("stop")

    def unlock_with_the_menu_open(self, session, tray, unlocked=lambda: True):
        """Unlocks the vault under the open menu; its status line must be
        redrawn there, once `unlocked` says the tray knows."""
        menu_box = self.open_menu_on_screen(session, tray)
        before = session.screenshot(f"{session.name}-menu-locked")
        session.tool("unlock")
        changed = time.monotonic()
        self.assertTrue(unlocked())
        redrawn = eventually(
            lambda: (lambda shot: shot and shot.differs(before, menu_box))(session.screenshot()), 10)
        self.figure("state_change_in_open_menu_s",
                    round(time.monotonic() - changed, 2) if redrawn else None)
        session.screenshot(f"{session.name}-menu-unlocked")
        self.assertTrue(redrawn, "the open menu kept its old status line")
        session.close_menu_on_screen()

    def opened_url(self, session):
        return eventually(lambda: session.browser_log.exists() and session.browser_log.read_text())

    def check_left_click_opens_the_dashboard(self):
        session, _ = self.host_and_tray()
        columns, rows = self.icon_at(session, session.screenshot())
        clicked = time.monotonic()
        session.click(sum(columns) // len(columns), sum(rows) // len(rows), 1)
        url = self.opened_url(session)
        self.figure("left_click_to_browser_s", round(time.monotonic() - clicked, 2) if url else None)
        self.assertRegex(url or "", DASHBOARD_URL)

    def open_menu_on_screen(self, session, tray):
        """Right-clicks the icon, waits until a popup covers more than the bar
        and gives the box of the rows it covers."""
        shot = session.screenshot()
        columns, rows = self.icon_at(session, shot)
        session.click(sum(columns) // len(columns), sum(rows) // len(rows), 3)
        opened = eventually(lambda: session.menu_open(shot), 10)
        self.assertTrue(opened, "menu not shown")
        time.sleep(0.5)  # popups fade in on some hosts
        return shot.changed_box(session.screenshot(), session.slot_box)

    def read_menu_on_screen(self, session, tray):
        """Opens the menu and reads its texts on screen; OCR may miss a letter."""
        box = self.open_menu_on_screen(session, tray)
        shot = session.screenshot(f"{session.name}-menu-offline")
        lines = shot.text_lines(box)
        self.figure("menu_read_on_screen", lines)
        for text in ("Daemon offline", *MENU_TEXTS):
            self.assertTrue(reads(lines, text), f"{text!r} not on screen: {lines}")
        session.close_menu_on_screen()
        return shot, box

    def wait_for_status_on_screen(self, session, box, status):
        """Waits until the open menu in the box reads `status`."""
        wait_for(lambda: reads(session.screenshot().text_lines(box), status),
                 f"the open menu never read {status!r}")

    def icon_at(self, session, shot):
        rows, columns, _ = shot.glyph(session.slot_box, shot.background(session.slot_box))
        return sorted(columns), sorted(rows)

    def wait_for_tray_without_host(self, session, tray):
        self.assertTrue(eventually(lambda: session.owns(session.item_service(tray))))

    def test_tray_started_before_the_host_and_host_restarted(self):
        session = self.session()
        tray = session.start_tray("--no-open")
        self.wait_for_tray_without_host(session, tray)
        started = time.monotonic()
        session.start_host()
        self.assertTrue(eventually(lambda: session.registered(tray), 60))
        self.assertTrue(eventually(session.icon_drawn))
        self.figure("host_start_to_icon_s", round(time.monotonic() - started, 2))
        self.measure(session, "tray-first")

        session.stop_host()
        session.start_host()
        started = time.monotonic()
        self.assertTrue(eventually(lambda: session.registered(tray), 60))
        self.assertTrue(eventually(session.icon_drawn))
        self.figure("host_restart_to_icon_s", round(time.monotonic() - started, 2))
        self.measure(session, "host-restarted")
        self.assertIsNone(tray.poll())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--screenshots", required=True, type=Path)
    options, rest = parser.parse_known_args(namespace=ARGS)
    ARGS.tray = Path(ARGS.tray).resolve()
    ARGS.tool = Path(ARGS.tool).resolve()
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    ARGS.screenshots.mkdir(parents=True, exist_ok=True)
    for host, figures in FIGURES.items():
        (ARGS.screenshots / f"{host}-figures.json").write_text(json.dumps(figures, indent=2) + "\n")
    sys.exit(0 if result.wasSuccessful() else 1)
