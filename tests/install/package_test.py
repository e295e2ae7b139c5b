"""The Debian package as a user meets it: lintian finds no error or warning,
and after `apt-get install ./pellamy-tray_*.deb` the manual page shows.

The install runs in a scratch root: an overlay of this system in a mount
namespace of its own, thrown away when the test ends, even when it is killed.
A real install would put an autostart entry in /etc/xdg/autostart, where the
desktop sessions of every other test on the machine would start the tray, and
would hold dpkg's lock against other installs.

Usage: package_test.py BUILD_DIR (where `make package` left the package).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("build")

# Inside the namespace: the overlay, the kernel's file systems, the package,
# then apt-get and man in the scratch root.
SCRATCH_INSTALL = r"""
set -eu
scratch=$1 package=$2
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
for fs in proc sys dev; do mount --rbind "/$fs" "$scratch/root/$fs"; done
cp "$package" "$scratch/root/tmp/"
chroot "$scratch/root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends -o DPkg::Lock::Timeout=60 "/tmp/$(basename "$package")" >/dev/null
echo "== man"
chroot "$scratch/root" env MANPAGER=cat MANWIDTH=80 man pellamy-tray
echo "== version"
chroot "$scratch/root" pellamy-tray --version
"""


def the_package():
    packages = sorted(BUILD.glob("pellamy-tray_*.deb"), key=lambda path: path.stat().st_mtime)
    if not packages:
        raise unittest.SkipTest(f"no package in {BUILD}: run make package")
    return packages[-1]


def host_status():
    """This system's own record of the package, installed or not."""
    return subprocess.run(["dpkg-query", "-W", "pellamy-tray"], capture_output=True, text=True).stdout


class PackageTest(unittest.TestCase):
    def test_lintian_finds_no_error_or_warning(self):
        checked = subprocess.run(
            ["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", str(the_package())],
            capture_output=True,
            text=True,
        )
        print(checked.stdout or "lintian: no tags", end="" if checked.stdout else "\n")
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_installed_with_apt_the_manual_page_shows(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("the scratch root needs root and unshare")
        status_before = host_status()
        with tempfile.TemporaryDirectory(prefix="pellamy-scratch-root-") as scratch:
            for name in ("upper", "work", "root"):
                os.mkdir(os.path.join(scratch, name))
            installed = subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", SCRATCH_INSTALL, "sh",
                 scratch, str(the_package().resolve())],
                capture_output=True,
                text=True,
                timeout=300,
            )
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        page = installed.stdout.split("== man\n", 1)[1].split("== version\n", 1)[0]
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "FILES", "AUTOSTART",
                        "EXIT STATUS"):
            self.assertIn(f"\n{heading}\n", page)
        self.assertIn("pellamy-tray - desktop status tray of the Pellamy vault service", page)
        self.assertTrue(installed.stdout.endswith("== version\npellamy 0.1.3\n"), installed.stdout)
        # The system itself is as it was.
        self.assertEqual(host_status(), status_before)

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
