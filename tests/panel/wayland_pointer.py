"""A pointer for a headless wlroots compositor that has no input device: a
Wayland client of the virtual-pointer protocol, spoken on the wire, since
Debian ships no tool for it. While it is connected the seat has a pointer, so
clients see motion and clicks.
"""

import os
import socket
import struct
import time

DISPLAY_ID, REGISTRY_ID, SYNC_ID, SEAT_ID, MANAGER_ID, POINTER_ID = 1, 2, 3, 4, 5, 6
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualPointer:
    def __init__(self, runtime_dir, display, width, height, timeout=10.0):
        self.extent = (width, height)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(timeout)
        self.socket.connect(os.path.join(runtime_dir, display))
        self._send(DISPLAY_ID, 1, struct.pack("=I", REGISTRY_ID))  # get_registry
        self._send(DISPLAY_ID, 0, struct.pack("=I", SYNC_ID))  # sync
        globals_ = self._globals()
        for object_id, interface, version in ((SEAT_ID, "wl_seat", 1),
                                              (MANAGER_ID, "zwlr_virtual_pointer_manager_v1", 1)):
            if interface not in globals_:
                raise RuntimeError(f"the compositor offers no {interface}")
            self._send(REGISTRY_ID, 0, struct.pack("=I", globals_[interface]) + _string(interface)
                       + struct.pack("=II", version, object_id))  # bind
        self._send(MANAGER_ID, 0, struct.pack("=II", SEAT_ID, POINTER_ID))  # create_virtual_pointer

    def _send(self, object_id, opcode, payload=b""):
        self.socket.sendall(struct.pack("=II", object_id, (8 + len(payload)) << 16 | opcode)
                            + payload)

    def _receive(self, size):
        data = b""
        while len(data) < size:
            chunk = self.socket.recv(size - len(data))
            if not chunk:
                raise RuntimeError("the compositor closed the connection")
            data += chunk
        return data

    def _globals(self):
        """Interface names to global names, read until the sync's callback."""
        found = {}
        while True:
            object_id, header = struct.unpack("=II", self._receive(8))
            body = self._receive((header >> 16) - 8)
            if object_id == SYNC_ID:
                return found
            if object_id == REGISTRY_ID and header & 0xFFFF == 0:  # global
                name, length = struct.unpack_from("=II", body)
                found[body[8 : 8 + length - 1].decode()] = name

    def _now(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def click(self, x, y, button):
        width, height = self.extent
        self._send(POINTER_ID, 1, struct.pack("=IIIII", self._now(), x, y, width, height))
        self._send(POINTER_ID, 4)  # frame
        for state in (1, 0):
            time.sleep(0.05)
            self._send(POINTER_ID, 2, struct.pack("=III", self._now(), BUTTONS[button], state))
            self._send(POINTER_ID, 4)

    def close(self):
        self.socket.close()
