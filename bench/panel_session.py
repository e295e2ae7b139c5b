"""A desktop session with a status tray to register in, for tray_usage.sh: the
panel test's own session (Xvfb, a private session bus, xfce4-panel with its
tray plugin), or with `xembed` trayer, an X system tray, instead of the panel.
Prints the bus address and the display once the tray area is up, then holds
the session until standard input closes.
"""

import sys
from pathlib import Path

tests = Path(__file__).resolve().parent.parent / "tests"
sys.path[:0] = [str(tests / "panel"), str(tests / "xembed")]
from panel_test import DARK, Session, eventually  # noqa: E402
from xembed_test import TraySession  # noqa: E402


def main():
    xembed = sys.argv[1:] == ["xembed"]
    session = TraySession(32, DARK) if xembed else Session(32, DARK)
    try:
        if xembed:
            ready = session.start_trayer() is not None
        else:
            session.start_panel()
            ready = eventually(lambda: session.owns("org.kde.StatusNotifierWatcher"))
        if not ready:
            sys.exit("panel_session: the panel did not start its status tray")
        print(session.env["DBUS_SESSION_BUS_ADDRESS"], flush=True)
        print(session.env["DISPLAY"], flush=True)
        sys.stdin.read()
    finally:
        session.close()


if __name__ == "__main__":
    main()
