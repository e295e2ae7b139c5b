"""The tray in waybar's tray module under a headless sway, run as an
unprivileged user since sway refuses root: the shared host cases on waybar's
own dark style and a light one. Screenshots by grim, clicks by a virtual pointer.
"""

import json
import subprocess
import unittest

import harness
from harness import HostTests, Session, eventually
from wayland_pointer import VirtualPointer

BAR_PX = 32
LIGHT_STYLE = """* { font-family: sans-serif; font-size: 13px; }
window#waybar { background: #f6f5f4; color: #2e3436; }
"""


class WaybarSession(Session):
    name = "waybar"
    # The tray module, first on the bar.
    slot_box = (0, 0, 160, BAR_PX)
    slot_px = BAR_PX
    as_user = True

    def configure(self):
        sway = self.root / "config" / "sway"
        sway.mkdir()
        (sway / "config").write_text(
            "output HEADLESS-1 resolution 640x240 position 0 0\n"
            "default_border none\nfocus_follows_mouse no\n")
        waybar = self.root / "config" / "waybar"
        waybar.mkdir()
        (waybar / "config").write_text(json.dumps({
            "layer": "top", "position": "top", "height": BAR_PX,
            "modules-left": ["tray"], "tray": {"icon-size": 22, "spacing": 4},
        }))
        if self.theme == "light":
            (waybar / "style.css").write_text(LIGHT_STYLE)

    def start_display(self):
        self.env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", XDG_SESSION_TYPE="wayland")
        self.spawn(["sway", "--config", str(self.root / "config" / "sway" / "config")])
        run = self.root / "run"
        socket = eventually(lambda: next(run.glob("wayland-[0-9]"), None), 30)
        ipc = eventually(lambda: next(run.glob("sway-ipc.*.sock"), None), 30)
        if not socket or not ipc:
            raise RuntimeError("sway did not start")
        self.env.update(WAYLAND_DISPLAY=socket.name, SWAYSOCK=str(ipc))

    def start_host(self):
        self.host = self.spawn(["waybar"])
        return self.host

    def grab(self):
        return subprocess.run(["grim", "-t", "ppm", "-"], env=self.env, capture_output=True,
                              timeout=20).stdout

    def click(self, x, y, button):
        if not hasattr(self, "pointer"):
            self.pointer = VirtualPointer(self.root / "run", self.env["WAYLAND_DISPLAY"], 640, 240)
        self.pointer.click(x, y, button)

    def close_menu_on_screen(self):
        # A click on the empty desktop below the bar and the menu.
        self.click(620, 230, 1)

    def close(self):
        if hasattr(self, "pointer"):
            self.pointer.close()
        super().close()


class WaybarTest(HostTests, unittest.TestCase):
    session_class = WaybarSession
    themes = ("dark", "light")


if __name__ == "__main__":
    harness.main()
