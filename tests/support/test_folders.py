"""Where the tests written in Python make their folders: below the root
that the C++ tests choose too (support/Disk.cpp, through the program named
by CORVANE_DISK_ROOT_PROGRAM), else in CORVANE_TEST_DISK_DIR all the same.
"""

import os
import subprocess


def disk_root():
    """(root, reason): the root on a disk; or None, and why there is none."""
    chosen = subprocess.run([os.environ["CORVANE_DISK_ROOT_PROGRAM"]], capture_output=True, text=True, timeout=60)
    if chosen.returncode == 0:
        return chosen.stdout.strip(), ""
    return None, chosen.stdout.strip()


def folder_root():
    """The root on a disk where there is one, else the build's test folder."""
    root, _ = disk_root()
    return root or os.environ["CORVANE_TEST_DISK_DIR"]
