"""The CSV of the built program read back with Python's csv module: every
column says what the JSON line of the same run, drive list or comparison
says, and every member of the JSON line (but those in arrays) has its
column.

Environment: CORVANE_BINARY (the program), CORVANE_TEST_DISK_DIR and
CORVANE_DISK_ROOT_PROGRAM (where its folders go: support/test_folders.py).
"""

import atexit
import csv
import io
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import test_folders  # noqa: E402

BINARY = os.environ["CORVANE_BINARY"]
DISK = test_folders.folder_root()

HOME = tempfile.mkdtemp(prefix="corvane-formats-home-")
atexit.register(shutil.rmtree, HOME, ignore_errors=True)


def run(*arguments, status=0, file_size_limit=None):
    env = dict(os.environ, HOME=HOME)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    limit = None if file_size_limit is None else (
        lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit)))
    process = subprocess.run([BINARY, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                             timeout=300, preexec_fn=limit)
    assert process.returncode == status, process.stderr.decode()
    return process.stdout


def table(out):
    """The CSV lines as dictionaries, after checking RFC 4180's line ends."""
    text = out.decode("utf-8")
    assert text.endswith("\r\n"), repr(text[-20:])
    rows = list(csv.reader(io.StringIO(text, newline="")))
    header = rows[0]
    assert all(len(row) == len(header) for row in rows), [len(row) for row in rows]
    return header, [dict(zip(header, row)) for row in rows[1:]]


def flattened(line, path=""):
    """The members of a JSON line that hold one value, by their path, as
    text the way a CSV field holds it: null empty."""
    members = {}
    for key, value in line.items():
        name = path + key
        if isinstance(value, dict):
            members.update(flattened(value, name + "."))
        elif isinstance(value, list):
            continue
        else:
            members[name] = value
    return members


class OutputFormats(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="formats-", dir=DISK)
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)

    def assertSameMembers(self, header, row, line, ignore=()):
        """Every member in its column, equal to the digit; every column a member."""
        members = flattened(line)
        # A null where an object may be ("error", "device") has the object's columns.
        missing = sorted(name for name in set(members) - set(header)
                         if not (members[name] is None and any(c.startswith(name + ".") for c in header)))
        self.assertEqual(missing, [], "members without a column")
        for column in header:
            if column in ignore:
                continue
            value = members.get(column)
            field = row[column]
            with self.subTest(column=column):
                if value is None:
                    self.assertEqual(field, "")
                elif isinstance(value, bool):
                    self.assertEqual(field, "true" if value else "false")
                elif isinstance(value, (int, float)):
                    self.assertEqual(float(field), value)
                else:
                    self.assertEqual(field, value)

    def test_a_run_in_csv_says_what_its_record_says(self):
        record_file = os.path.join(self.drive, "run.json")
        # A label to quote: a comma, double quotes and a line break.
        label = 'rack 4, "east"\nrow 2'
        out = run("--run", "--format", "csv", "--drive", self.drive, "--size", "1mb", "--data", "random",
                  "--label", label, "--save", record_file)
        header, rows = table(out)
        self.assertEqual(len(rows), 1)
        with open(record_file, encoding="utf-8") as f:
            record = json.loads(f.read())
        row = rows[0]
        self.assertEqual(header[0], "kind")
        self.assertEqual(row["kind"], "record")
        self.assertEqual(row["label"], label)
        self.assertSameMembers(header, row, record, ignore={"kind"})
        # The summary's columns are there, and empty in a record's line.
        self.assertIn("summary.cells.non_cached.random_read.median", header)
        self.assertEqual(row["summary.runs"], "")
        self.assertTrue(row["cached.sequential_write.kb_per_sec"])

    def test_a_failed_run_in_csv_says_what_its_record_says_of_the_error(self):
        # A file-size limit under the test file's size: the first write fails.
        limit = 256 * 1024
        out = run("--run", "--format", "csv", "--drive", self.drive, "--size", "1mb", "--settle", "0",
                  status=1, file_size_limit=limit)
        line = json.loads(run("--run", "--json", "--drive", self.drive, "--size", "1mb", "--settle", "0",
                              status=1, file_size_limit=limit))
        header, rows = table(out)
        self.assertEqual(rows[0]["status"], "failed")
        self.assertTrue(rows[0]["error.cause"])
        self.assertSameMembers(header, rows[0], line, ignore={"kind", "started", "elapsed_s"})

    def test_repeated_runs_end_with_the_summary_of_their_lines(self):
        disc = os.path.join(self.drive, "disc.iso")
        with open(disc, "wb") as f:
            f.write(b"x" * (2 << 20))
        header, rows = table(run("--run", "--format", "csv", "--cd-test", disc, "--repeat", "3"))
        self.assertEqual([row["kind"] for row in rows], ["record"] * 3 + ["summary"])
        records, summary = rows[:3], rows[3]
        figures = [int(row["cached.sequential_read.kb_per_sec"]) for row in records]
        cell = "summary.cells.cached.sequential_read."
        self.assertEqual(float(summary[cell + "median"]), statistics.median(figures))
        self.assertEqual(int(summary[cell + "min"]), min(figures))
        self.assertEqual(int(summary[cell + "max"]), max(figures))
        self.assertEqual(summary[cell + "figures"], "3")
        self.assertEqual(summary["summary.runs"], "3")
        self.assertEqual(summary["summary.completed"], "3")
        self.assertEqual(summary["summary.cells.non_cached.sequential_write.median"], "")
        self.assertEqual(summary["status"], "")
        self.assertEqual(summary["settings.cd_test_file"], os.path.realpath(disc))
        for row in records:
            self.assertEqual(row["status"], "completed")
            self.assertEqual(row["summary.cells.cached.sequential_read.median"], "")

    def test_the_drive_list_and_a_comparison_in_csv_say_what_their_json_says(self):
        header, rows = table(run("--drives", "--format", "csv"))
        lines = [json.loads(line) for line in run("--drives", "--json").decode().splitlines()]
        self.assertEqual(header, ["letter", "folder", "type", "source", "free_bytes", "available"])
        self.assertEqual(len(rows), len(lines))
        for row, line in zip(rows, lines):
            # Free space moves as other tests write.
            self.assertSameMembers(header, row, line, ignore={"free_bytes"})

        record_file = os.path.join(self.drive, "old.jsonl")
        with open(record_file, "wb") as f:
            f.write(run("--run", "--json", "--drive", self.drive, "--size", "1mb"))
        header, rows = table(run("--compare", record_file, record_file, "--format", "csv"))
        lines = [json.loads(line) for line in run("--compare", record_file, record_file, "--json").splitlines()]
        self.assertEqual(len(rows), len(lines))
        for row, line in zip(rows, lines):
            self.assertSameMembers(header, row, line)
        self.assertEqual(rows[0]["comparison.cells.cached.sequential_write.change_pct"], "0.0")


if __name__ == "__main__":
    unittest.main()
