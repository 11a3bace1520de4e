"""Every source file of the build, compiled for arm64 as far as the syntax
check goes: the same flags (warnings as errors among them) with Debian's
aarch64 cross compiler, where long double has a 113-bit significand, char
is unsigned and the Qt and system headers see another processor. This
machine's Qt headers stand in for arm64's, which differ only in the
configuration they were built with.

Usage: arm64_syntax_test.py COMPILE_COMMANDS_JSON
"""

import concurrent.futures
import json
import shlex
import shutil
import subprocess
import sys

CROSS = "aarch64-linux-gnu-g++"


def cross_command(entry):
    words = shlex.split(entry["command"])
    command = [CROSS]
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT"):
            skip = True  # no output, no dependency file
        elif word not in ("-c", "-MD"):
            command.append(word)
    # The headers of libraries that install no arm64 copy here (libcups,
    # GoogleTest) after the cross compiler's own, which go first.
    return command + ["-fsyntax-only", "-idirafter", "/usr/include"]


def check(entry):
    result = subprocess.run(cross_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], result.returncode, result.stderr


def main():
    if shutil.which(CROSS) is None:
        print("no %s (g++-aarch64-linux-gnu); scripts/install-deps.sh installs it" % CROSS, file=sys.stderr)
        return 1
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for source, status, said in pool.map(check, entries):
            if status != 0:
                failed += 1
                print("FAIL: %s\n%s" % (source, said), file=sys.stderr)
    print("%d of %d source files fail the arm64 syntax check" % (failed, len(entries)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
