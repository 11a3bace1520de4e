"""The windows as a screen reader meets them: the built program on a private
Xvfb display with Qt's AT-SPI bridge on, read over a D-Bus session of this
test's own (at-spi2-core's bus and registry start on it by activation) with
pyatspi, as Orca reads: every control named, the eight result cells reading
their figures, "N/A", "Aborted" and "Failed", and each change of a cell
told once, as it happens. And a termination signal while the print server
is silent ends the program cleanly, also under AddressSanitizer.

Environment: CORVANE_BINARY (the program), CORVANE_TEST_DISK_DIR and
CORVANE_DISK_ROOT_PROGRAM (where its folders go: support/test_folders.py). The script starts itself again inside its own
display, runtime folder and dbus-run-session, so that cases run side by
side: at-spi2-core names its bus's socket after the runtime folder and the
display.
"""

import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

SESSION = "CORVANE_SCREEN_READER_SESSION"


def run_inside_a_session():
    """A private Xvfb (-displayfd names it once it is ready), a runtime folder
    and a D-Bus session, and this script once more inside them."""
    runtime = tempfile.mkdtemp(prefix="screen-reader-runtime-")
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        with os.fdopen(read) as names:
            number = names.readline().strip()
        if not number:
            print("Xvfb did not start", file=sys.stderr)
            return 1
        env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=runtime, **{SESSION: "1"})
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return subprocess.call(["dbus-run-session", "--", sys.executable, *sys.argv], env=env)
    finally:
        server.kill()
        server.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__" and SESSION not in os.environ:
    sys.exit(run_inside_a_session())

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import test_folders  # noqa: E402

BINARY = os.environ["CORVANE_BINARY"]
DISK = test_folders.folder_root()

CELLS = [
    "Sequential Write, Cached", "Sequential Read, Cached", "Random Write, Cached", "Random Read, Cached",
    "Sequential Write, Non-Cached", "Sequential Read, Non-Cached", "Random Write, Non-Cached",
    "Random Read, Non-Cached",
]
FIGURE = re.compile(r"^[0-9]+ kb/sec$")
# What a cell shows on its way to its end. The "N/A" that a run begins with
# is no change in a window that shows its first run, and is not told.
PASSING = re.compile(r"^(Waiting\.\.\.|Testing\.\.\.( [0-9]{1,3}%)?)$")
# Controls: what a screen reader names when it lands on one. Containers
# (fillers, the window's client) and dividers (separators) say what they
# are by their role.
CONTROLS = {"push button", "radio button", "check box", "combo box", "label", "list item", "dialog", "alert",
            "scroll bar", "page tab", "menu item", "text", "spin button"}


def pump(seconds=0.0):
    """Lets the events that have come in reach their listeners."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, predicate, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        found = predicate()
        if found:
            return found
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


class SilentPrintServer:
    """A print server's socket that takes every connection and never answers;
    `on_connection` runs when one comes."""

    def __init__(self, folder, on_connection):
        self.path = os.path.join(folder, "silent.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(8)
        self.held = []
        self.thread = threading.Thread(target=self._accept, args=(on_connection,), daemon=True)
        self.thread.start()

    def _accept(self, on_connection):
        try:
            while True:
                connection, _ = self.listener.accept()
                self.held.append(connection)
                on_connection()
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class ScreenReader(unittest.TestCase):
    def setUp(self):
        # pyatspi still calls the deprecated ways of libatspi.
        warnings.filterwarnings("ignore", category=DeprecationWarning)
        self.folder = tempfile.mkdtemp(prefix="screen-reader-", dir=DISK)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.home = os.path.join(self.folder, "home")
        self.drive = os.path.join(self.folder, "drive")
        os.mkdir(self.home)
        os.mkdir(self.drive)
        os.mkdir(os.path.join(self.home, "runtime"), 0o700)
        # Every text change, in the order told; listening before the program
        # starts, so that it knows from the start that someone listens.
        self.changes = []
        self.listener = lambda event: self.changes.append(
            (event.source.name, event.type, event.any_data if isinstance(event.any_data, str) else None))
        pyatspi.Registry.registerEventListener(self.listener, "object:text-changed")
        self.addCleanup(pyatspi.Registry.deregisterEventListener, self.listener, "object:text-changed")
        self.program = None
        self.stderr = None

    def start(self, *arguments, environment=None, limits=None):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"), QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.update(environment or {})
        self.stderr = open(os.path.join(self.folder, "stderr"), "w+b")
        self.addCleanup(self.stderr.close)
        self.program = subprocess.Popen([BINARY, *arguments], env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr, preexec_fn=limits)
        self.addCleanup(self._stop)
        self.app = wait_for("the program on the accessibility bus", self._find_app, timeout=60)

    def _stop(self):
        if self.program.poll() is None:
            self.program.kill()
        self.program.wait()

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.program.pid:
                    return app
            except GLib.Error:
                pass
        return None

    def said(self):
        if self.stderr is None:
            return ""
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    # The windows, as their contents name them.

    def fresh(self):
        # What the program says now, not what the library kept of before.
        Atspi.Accessible.clear_cache(self.app)
        return self.app

    def window_with(self, label):
        for node in walk(self.fresh()):
            if node.getRoleName() in ("dialog", "frame", "alert") and showing(node):
                if any(n.name == label for n in walk(node)):
                    return node
        return None

    def button(self, window, name):
        for node in walk(window):
            if node.getRoleName() == "push button" and node.name == name:
                return node
        return None

    def press(self, window, name):
        button = wait_for("the button " + name, lambda: self.button(window, name), timeout=30)
        button.queryAction().doAction(0)

    def error_box(self):
        """The box of a full disk, as its text reads."""
        for window in walk(self.fresh()):
            if window.getRoleName() in ("dialog", "alert") and showing(window) and any(
                    node.getRoleName() == "label" and node.name.startswith("Disk full") and showing(node)
                    for node in walk(window)):
                return window
        return None

    def results(self):
        return wait_for("the results window", lambda: self.window_with("Benchmarking Results"))

    def cells(self, window):
        by_name = {node.name: node for node in walk(window) if node.name in CELLS}
        self.assertEqual(sorted(by_name), sorted(CELLS))
        return [by_name[name] for name in CELLS]

    def run_over(self, window):
        """The run has ended: Close in place of Abort, Save enabled."""
        save = self.button(window, "Save")
        return (save is not None and save.getState().contains(pyatspi.STATE_ENABLED)
                and self.button(window, "Close") is not None)

    def wait_for_run_end(self):
        wait_for("the end of the run", lambda: self.run_over(self.results()), timeout=300)
        return self.results()

    def assert_named(self, window):
        for node in walk(window):
            role = node.getRoleName()
            if role in CONTROLS and showing(node):
                self.assertTrue(node.name, "a %s without a name in %s" % (role, window.name))
            # A divider is a separator, not a frame without a name.
            if role == "frame" and node is not window:
                self.assertTrue(node.name, "a frame without a name")

    def told(self, name, settle=0.5):
        """What was told of the cell, as the texts inserted, in order."""
        pump(settle)
        return [text for source, kind, text in self.changes if source == name and kind.endswith(":insert")]

    # The cases.

    def test_every_control_is_named_and_the_cells_read_their_figures(self):
        self.start("--drive", self.drive, "--size", "1mb", "--start")
        window = self.wait_for_run_end()
        self.assert_named(window)
        cells = self.cells(window)
        for name, cell in zip(CELLS, cells):
            shown = text_of(cell)
            with self.subTest(cell=name):
                if name.endswith(", Cached"):
                    self.assertRegex(shown, FIGURE)
                else:
                    # On a filesystem without direct I/O the cell says why not.
                    self.assertTrue(FIGURE.match(shown) or (shown == "N/A" and cell.description), shown)
                told = self.told(name)
                # Each change once, as it happened, and the end of the pass last.
                self.assertTrue(told, "nothing was told of the cell")
                self.assertEqual(told[-1], shown)
                for before, after in zip(told, told[1:]):
                    self.assertNotEqual(before, after)
                for passing in told[:-1]:
                    self.assertRegex(passing, PASSING)

        # The setup window and the information window too.
        self.press(window, "Close")
        setup = wait_for("the setup window", lambda: self.window_with("Test-Data:"))
        self.assert_named(setup)
        self.press(setup, "Information...")
        information = wait_for("the information window", lambda: self.window_with("What to take care of..."))
        self.assert_named(information)
        self.press(information, "Close")
        wait_for("the information window to close", lambda: self.window_with("What to take care of...") is None)

    def test_progress_is_told_once_for_each_percentage_shown(self):
        self.start("--drive", self.drive, "--size", "128mb", "--start")
        first = CELLS[0]
        # The first pass made long, a stop at a time from the start, so that
        # it shows its progress.
        end = time.monotonic() + 120
        while not any(FIGURE.match(text or "") for text in self.told(first, settle=0)) and time.monotonic() < end:
            self.program.send_signal(signal.SIGSTOP)
            time.sleep(0.1)
            self.program.send_signal(signal.SIGCONT)
            time.sleep(0.002)
        self.press(self.results(), "Abort")
        self.wait_for_run_end()
        told = self.told(first)
        self.assertRegex(told[-1], FIGURE)
        progress = [int(text.split()[1].rstrip("%")) for text in told if text.startswith("Testing... ")]
        self.assertTrue(progress, told)
        self.assertEqual(progress, sorted(set(progress)), "a percentage told twice, or going back")
        for before, after in zip(told, told[1:]):
            self.assertNotEqual(before, after)

    def test_cells_of_a_cd_test_read_na_where_no_pass_ran(self):
        data = os.path.join(self.drive, "disc.iso")
        with open(data, "wb") as f:
            f.write(os.urandom(1 << 20))
        self.start("--cd-test", data, "--start")
        shown = [text_of(cell) for cell in self.cells(self.wait_for_run_end())]
        for i, text in enumerate(shown):
            with self.subTest(cell=CELLS[i]):
                if i in (1, 3):
                    self.assertRegex(text, FIGURE)
                else:
                    self.assertEqual(text, "N/A")

    def test_cells_after_abort_read_aborted(self):
        self.start("--drive", self.drive, "--size", "16mb", "--start")
        window = self.results()
        first = self.cells(window)[0]
        wait_for("the first pass", lambda: text_of(first).startswith("Testing") or
                 text_of(self.cells(self.results())[1]) == "Waiting...", timeout=60)
        self.press(window, "Abort")
        shown = [text_of(cell) for cell in self.cells(self.wait_for_run_end())]
        self.assertTrue(FIGURE.match(shown[0]) or shown[0] == "Aborted", shown[0])
        self.assertEqual(shown[1:], ["Aborted"] * 7)

    def test_cell_of_a_failed_pass_reads_failed_and_the_error_box_its_message(self):
        def small_files():
            # Writes past 256 KB fail with EFBIG, which the program reports as a full disk.
            resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 10, 256 << 10))

        self.start("--drive", self.drive, "--size", "1mb", "--start", limits=small_files)
        box = wait_for("the error box", self.error_box)
        wait_for("its button", lambda: self.button(self.error_box(), "OK"), timeout=30)
        box = self.error_box()
        self.assert_named(box)
        cells = self.cells(self.results())
        self.assertEqual(text_of(cells[0]), "Failed")
        self.assertEqual([text_of(cell) for cell in cells[1:]], ["N/A"] * 7)
        self.press(box, "OK")

    def print_stack_mapped(self):
        """The printout's library and the print stack it brings, as the program has them mapped."""
        with open("/proc/%d/maps" % self.program.pid) as maps:
            names = {os.path.basename(line.split()[-1]) for line in maps if ".so" in line}
        return sorted(name for name in names
                      if name.startswith(("libcorvane-print.so", "libQt6PrintSupport.so", "libcups.so")))

    def test_print_stack_is_loaded_when_print_is_first_pressed(self):
        asked = threading.Event()
        mapped_when_asked = []

        def on_connection():
            if not asked.is_set():
                mapped_when_asked.extend(self.print_stack_mapped())
                asked.set()

        server = SilentPrintServer(self.folder, on_connection)
        self.addCleanup(server.close)
        self.start("--drive", self.drive, "--size", "1mb", "--start", environment={"CUPS_SERVER": server.path})
        window = self.wait_for_run_end()
        self.assertEqual(self.print_stack_mapped(), [], "mapped before Print was pressed")
        self.press(window, "Print")
        self.assertTrue(asked.wait(60), "the program never asked the print server")
        self.assertEqual([name.split(".so")[0] for name in mapped_when_asked],
                         ["libQt6PrintSupport", "libcorvane-print", "libcups"])

    def test_signal_while_the_print_server_is_silent_ends_the_program_cleanly(self):
        signalled = threading.Event()

        def end_it():
            if not signalled.is_set():
                signalled.set()
                self.program.send_signal(signal.SIGTERM)

        server = SilentPrintServer(self.folder, end_it)
        self.addCleanup(server.close)
        self.start("--drive", self.drive, "--size", "1mb", "--start", environment={"CUPS_SERVER": server.path})
        window = self.wait_for_run_end()
        self.press(window, "Print")
        self.assertTrue(signalled.wait(60), "the program never asked the print server")
        try:
            status = self.program.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end; it said:\n" + self.said())
        said = self.said()
        self.assertEqual(status, 128 + signal.SIGTERM, said)
        for trouble in ("Sanitizer", "runtime error:", "terminate called"):
            self.assertNotIn(trouble, said)


if __name__ == "__main__":
    unittest.main()
