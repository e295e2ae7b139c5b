"""The tray on X displays that could hold it for good: a server that answers
the tray's own check and then stops answering GTK's connection, and an
authority file that is a FIFO. Each time SIGTERM must end the tray with status
0 and leave no probe running.

The display is a small stand-in server on a Unix socket of its own, so no
Xvfb is needed, only GTK 3. Run by CTest with the tray, the stand-in tool and
the LeakSanitizer suppressions for GTK's caches.
"""

import argparse
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "panel"))
from harness import wait_for  # noqa: E402

ARGS = argparse.Namespace()
FIGURES = {}
SOCKETS = Path("/tmp/.X11-unix")
INTERN_ATOM, GET_SELECTION_OWNER = 16, 23


class StandinDisplay:
    """An X server that speaks just enough for the tray's own check: the
    connection set-up with one screen, InternAtom, and GetSelectionOwner naming
    a tray manager when `managed`. Connections after the first `answered` get
    no answer at all, as from a server that has stopped."""

    def __init__(self, managed, answered=None):
        self.managed, self.answered = managed, answered
        self.connections = 0
        self.stalled = threading.Event()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        SOCKETS.mkdir(mode=0o1777, exist_ok=True)
        # Far above the numbers Xvfb -displayfd hands out, and reserved by its
        # lock file as X servers do.
        for number in random.sample(range(600, 1000), 400):
            self.lock = Path(f"/tmp/.X{number}-lock")
            self.path = SOCKETS / f"X{number}"
            try:
                descriptor = os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
            except FileExistsError:
                continue
            os.write(descriptor, b"%10d\n" % os.getpid())
            os.close(descriptor)
            try:
                self.listener.bind(str(self.path))
                break
            except OSError:
                self.lock.unlink()
        else:
            raise RuntimeError("no free X display number from 600 to 999")
        self.display = f":{number}"
        self.listener.listen(8)
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.listener.close()
        for path in (self.path, self.lock):
            path.unlink(missing_ok=True)

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            answer = self.answered is None or self.connections <= self.answered
            target = self._answer if answer else self._stall
            threading.Thread(target=target, args=(connection,), daemon=True).start()

    @staticmethod
    def _read(connection, size):
        data = b""
        while len(data) < size:
            chunk = connection.recv(size - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _stall(self, connection):
        """Takes the set-up request and says nothing, ever."""
        with connection:
            try:
                self._read(connection, 12)
                self.stalled.set()
                while connection.recv(4096):
                    pass
            except (EOFError, OSError):
                pass

    def _answer(self, connection):
        with connection:
            try:
                head = self._read(connection, 12)
                name, data = struct.unpack("<HH", head[6:10])
                self._read(connection, (name + 3) // 4 * 4 + (data + 3) // 4 * 4)
                connection.sendall(self._setup())
                self._serve(connection)
            except (EOFError, OSError):
                pass

    @staticmethod
    def _setup():
        vendor = b"pellamy"
        padded = vendor + b"\0" * (-len(vendor) % 4)
        fixed = struct.pack("<IIIIHHBBBBBBBB4x", 0, 0x200000, 0x1FFFFF, 0, len(vendor), 0xFFFF,
                            1, 0, 0, 0, 32, 32, 8, 255)
        # One screen with its root window, no depths.
        screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 640, 240, 170, 64,
                             1, 1, 0x21, 0, 0, 24, 0)
        body = fixed + padded + screen
        return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body

    def _serve(self, connection):
        sequence, atoms = 0, 0x40
        while True:
            opcode, _, length = struct.unpack("<BBH", self._read(connection, 4))
            self._read(connection, length * 4 - 4)
            sequence += 1
            if opcode == INTERN_ATOM:
                atoms += 1
                value = atoms
            elif opcode == GET_SELECTION_OWNER:
                value = 0x400001 if self.managed else 0
            else:
                continue
            connection.sendall(struct.pack("<BxHII20x", 1, sequence & 0xFFFF, 0, value))


def alive(pid):
    """Whether the process runs, a zombie not counted."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


class StalledDisplayTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="pellamy-stalled-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        (self.root / "run").mkdir(mode=0o700)
        self.urls = self.root / "urls"
        self.browser = self.root / "record-url"
        self.browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.urls}'\n")
        self.browser.chmod(0o755)
        tools = self.root / "bin"
        tools.mkdir()
        (tools / "pellamy-tray").symlink_to(ARGS.tray)
        shutil.copy2(ARGS.tool, tools / "pellamy")
        # No session bus: an X tray is then chosen at once, without the grace
        # a status-notifier watcher gets.
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(self.root),
            "XDG_RUNTIME_DIR": str(self.root / "run"),
            "XAUTHORITY": str(self.root / "no-authority"),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "BROWSER": str(self.browser),
            "LSAN_OPTIONS": f"suppressions={ARGS.leaks}",
        }

    def display(self, **options):
        display = StandinDisplay(**options)
        self.addCleanup(display.close)
        self.env["DISPLAY"] = display.display
        return display

    def start_tray(self, *arguments):
        tray = subprocess.Popen(
            [str(self.root / "bin" / "pellamy-tray"), "--home", str(self.root / "home"),
             *arguments],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(self.kill, tray)
        return tray

    @staticmethod
    def kill(tray):
        if tray.poll() is None:
            tray.kill()
        tray.communicate()

    def terminate(self, tray, figure):
        """SIGTERM, then the tray's end: status 0, nothing printed."""
        sent = time.monotonic()
        tray.send_signal(signal.SIGTERM)
        try:
            _, printed = tray.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("the tray did not end within 15 s of SIGTERM")
        FIGURES[figure] = round(time.monotonic() - sent, 3)
        self.assertEqual(tray.returncode, 0, printed)
        self.assertEqual(printed, b"")

    def test_sigterm_ends_the_tray_while_gtk_waits_on_a_display_that_stopped(self):
        display = self.display(managed=True, answered=1)
        self.env["PELLAMY_STANDIN_HANG"] = "1"
        probe_pid = self.root / "home" / ".standin" / "probe.pid"
        tray = self.start_tray("--no-open")
        wait_for(display.stalled.is_set,
                 "GTK never opened its own connection after the tray's check passed", 60)
        self.assertIsNone(tray.poll(), "the tray ended before SIGTERM")
        probe = int(wait_for(lambda: probe_pid.exists() and alive(probe_pid.read_text().strip())
                             and probe_pid.read_text().strip(),
                             "no probe child was running", 10))
        self.terminate(tray, "sigterm_to_exit_while_gtk_waits_s")
        # The probe was running or has just been replaced: none is left.
        last = int(probe_pid.read_text().strip())
        for pid in {probe, last}:
            wait_for(lambda: not alive(pid), f"probe child {pid} outlived the tray", 5)

    def test_a_fifo_as_authority_file_holds_nothing_up(self):
        self.display(managed=False)
        fifo = self.root / "authority-fifo"
        os.mkfifo(fifo)
        self.env["XAUTHORITY"] = str(fifo)
        tray = self.start_tray("--open")
        urls = wait_for(lambda: self.urls.exists() and self.urls.read_text().split(),
                        "the tray never opened its dashboard: its loop did not start", 30)
        with urllib.request.urlopen(urls[0].split("#")[0], timeout=10) as page:
            self.assertEqual(page.status, 200)
        self.terminate(tray, "sigterm_to_exit_with_fifo_authority_s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--leaks", required=True)
    parser.add_argument("--figures", type=Path)
    known, rest = parser.parse_known_args()
    vars(ARGS).update(vars(known))
    ARGS.tray = Path(ARGS.tray).resolve()
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    if ARGS.figures:
        ARGS.figures.parent.mkdir(parents=True, exist_ok=True)
        ARGS.figures.write_text(json.dumps(FIGURES, indent=2) + "\n")
    else:
        print(json.dumps(FIGURES))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
