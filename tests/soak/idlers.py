"""Connections that hold a descriptor of the tray without asking anything: one
that sends nothing, one that sends half a request and one kept alive after an
answer. Each is held until the tray closes it, which must happen within its
time-out, and is then opened again."""

import select
import socket
import threading
import time

import http_wire

# The tray's time-outs: for a whole request head, and for a kept-alive
# connection's pause between requests.
HEAD_TIMEOUT = 10.0
KEEP_ALIVE_TIMEOUT = 60.0
# What the tray may take beyond a time-out under the soak's load.
SLACK = 3.0


class Idler(threading.Thread):
    def __init__(self, kind, port, token, stop):
        super().__init__(name=f"idler-{kind}", daemon=True)
        self.kind = kind
        self.port = port
        self.stop = stop
        self.limit = (KEEP_ALIVE_TIMEOUT if kind == "kept-alive" else HEAD_TIMEOUT) + SLACK
        self.request = http_wire.request("GET", "/api/status", f"127.0.0.1:{port}",
                                         [f"Authorization: Bearer {token}"])
        self.held = []  # seconds each connection was held until the tray closed it
        self.failures = []

    def run(self):
        while not self.stop.is_set():
            try:
                self._hold_once()
            except (http_wire.Closed, http_wire.Silent, OSError) as error:
                if not self.stop.is_set():
                    self.failures.append(f"{self.kind}: {error}")

    def _hold_once(self):
        with http_wire.connect(self.port) as connection:
            if self.kind == "half-sent":
                http_wire.send(connection, self.request[:len(self.request) // 2])
            elif self.kind == "kept-alive":
                http_wire.send(connection, self.request)
                http_wire.Reader(connection).answer()
            start = time.monotonic()
            while not self.stop.is_set():
                readable, _, _ = select.select([connection], [], [], 0.2)
                held = time.monotonic() - start
                if readable:
                    if _ended(connection):
                        self.held.append(held)
                    else:
                        self.failures.append(f"{self.kind}: the tray sent something unasked")
                    return
                if held > self.limit:
                    self.failures.append(f"{self.kind}: still open after {held:.1f} s")
                    return


def _ended(connection):
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
