"""A desktop session with a status tray to register in, for tray_usage.sh: the
panel test's own session (Xvfb, a private session bus, xfce4-panel with its
tray plugin). Prints the bus address once the panel watches for items, then
holds the session until standard input closes.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "panel"))
from panel_test import DARK, Session, eventually  # noqa: E402


def main():
    session = Session(32, DARK)
    try:
        session.start_panel()
        if not eventually(lambda: session.owns("org.kde.StatusNotifierWatcher")):
            sys.exit("panel_session: the panel did not start its status tray")
        print(session.env["DBUS_SESSION_BUS_ADDRESS"], flush=True)
        sys.stdin.read()
    finally:
        session.close()


if __name__ == "__main__":
    main()
