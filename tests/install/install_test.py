"""What `make install` puts where, staged under DESTDIR: the tray, a desktop
entry shown in the application menu, an XDG autostart entry that starts it
without a browser window, the icon, the manual page, the copyright file and
the changelog.

Run by CTest with the build folder.
"""

import configparser
import gzip
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("build")


def entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


class InstallTest(unittest.TestCase):
    def test_staged_install_under_a_prefix(self):
        with tempfile.TemporaryDirectory(prefix="pellamy-install-") as stage:
            subprocess.run(
                ["cmake", "--install", str(BUILD), "--prefix", "/opt/pellamy"],
                env={**os.environ, "DESTDIR": stage},
                check=True,
                capture_output=True,
            )
            root = Path(stage)
            tray = root / "opt/pellamy/bin/pellamy-tray"
            self.assertTrue(os.access(tray, os.X_OK))

            desktop = entry(root / "opt/pellamy/share/applications/pellamy-tray.desktop")
            autostart = entry(root / "etc/xdg/autostart/pellamy-tray.desktop")
            for found in (desktop, autostart):
                self.assertEqual(found["Type"], "Application")
                self.assertEqual(found["Icon"], "pellamy-tray")
                self.assertEqual(found["TryExec"], "pellamy-tray")
            self.assertEqual(desktop["Exec"], "pellamy-tray")
            # A login opens no browser window; the menu still does.
            self.assertEqual(autostart["Exec"], "pellamy-tray --no-open")

            # The application entry is in the menu, so a tray that was quit can
            # be started again; the autostart entry stays out of it.
            for path in (
                root / "opt/pellamy/share/applications/pellamy-tray.desktop",
                root / "etc/xdg/autostart/pellamy-tray.desktop",
            ):
                validated = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
                self.assertEqual((validated.returncode, validated.stdout), (0, ""), path)
            self.assertNotIn("NoDisplay", desktop)
            self.assertNotIn("Hidden", desktop)
            self.assertIn("Utility", desktop["Categories"].split(";"))
            for language in ("de", "fr", "ja", "zh"):
                for key in ("Name", "Comment"):
                    self.assertTrue(desktop.get(f"{key}[{language}]"), f"{key}[{language}]")
            self.assertEqual(autostart["NoDisplay"], "true")

            # The manual page and the package's documents, compressed without a time.
            share = root / "opt/pellamy/share"
            for compressed in ("man/man1/pellamy-tray.1.gz", "doc/pellamy-tray/changelog.Debian.gz"):
                with gzip.open(share / compressed) as text:
                    self.assertTrue(text.read())
                self.assertEqual((share / compressed).read_bytes()[4:8], bytes(4), compressed)
            copyright_file = (share / "doc/pellamy-tray/copyright").read_text()
            self.assertTrue(copyright_file.startswith("Format: https://www.debian.org/doc/packaging-manuals/"))
            self.assertEqual(copyright_file.count("License: OFL-1.1"), 3)

            icon = root / "opt/pellamy/share/icons/hicolor/scalable/apps/pellamy-tray.svg"
            self.assertEqual(ElementTree.parse(icon).getroot().tag, "{http://www.w3.org/2000/svg}svg")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
