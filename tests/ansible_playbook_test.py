"""The fleet playbook of examples/ansible, run by Debian's ansible-core
against one inventory of this machine: three local aliases (each with a
drive of its own, one with a program that is not there) and one host that
cannot be reached. Each case is one play on that inventory.

Environment: CORVANE_BINARY (corvane-cli), CORVANE_SOURCE_DIR,
CORVANE_SCHEMA (the schema file), CORVANE_TEST_DISK_DIR and
CORVANE_DISK_ROOT_PROGRAM (where its folders go: support/test_folders.py).
"""

import datetime
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import test_folders  # noqa: E402

BINARY = os.environ["CORVANE_BINARY"]
SOURCE = os.environ["CORVANE_SOURCE_DIR"]
# Every figure of a run on a disk alone: elsewhere the non-cached cells are empty.
DISK, NO_DISK = test_folders.disk_root()
DISK = DISK or os.environ["CORVANE_TEST_DISK_DIR"]
PLAYBOOK = os.path.join(SOURCE, "examples/ansible/corvane.yml")
TABLE = os.path.join(SOURCE, "examples/ansible/table.py")
with open(os.environ["CORVANE_SCHEMA"], encoding="utf-8") as f:
    SCHEMA = jsonschema.Draft202012Validator(json.load(f))


def unreachable_connection():
    """A connection that is refused at once: ssh where it is installed
    (ansible-core depends on it or on paramiko), else paramiko."""
    return "ssh" if shutil.which("ssh") else "paramiko"


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ansible-test-", dir=DISK)
        for folder in ("alpha", "beta", "home", "runtime", "ansible"):
            os.mkdir(os.path.join(cls.work, folder), 0o700)
        cls.drives = {host: os.path.realpath(os.path.join(cls.work, host)) for host in ("alpha", "beta")}
        # delta first: with serial 1 it is a batch of its own, whose failure
        # must not end the play for the hosts after it.
        inventory = f"""
[fleet]
delta ansible_connection={unreachable_connection()} ansible_host=127.0.0.1 ansible_port=1
alpha corvane_drive={cls.drives['alpha']} corvane_repeat=2 corvane_label="rack 1"
beta corvane_drive={cls.drives['beta']}
gamma corvane_program={cls.work}/no-such-program

[fleet:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
corvane_program={BINARY}
corvane_size=1mb
"""
        with open(os.path.join(cls.work, "hosts.ini"), "w", encoding="utf-8") as f:
            f.write(inventory)
        cls.environment = dict(
            os.environ,
            HOME=os.path.join(cls.work, "home"),
            XDG_RUNTIME_DIR=os.path.join(cls.work, "runtime"),
            # Ansible's own files in the work folder, none in a home folder.
            ANSIBLE_HOME=os.path.join(cls.work, "ansible"),
            ANSIBLE_LOCAL_TEMP=os.path.join(cls.work, "ansible/tmp"),
            ANSIBLE_REMOTE_TEMP=os.path.join(cls.work, "ansible/remote"),
            ANSIBLE_NOCOLOR="1",
            ANSIBLE_RETRY_FILES_ENABLED="0",
            ANSIBLE_HOST_KEY_CHECKING="0",
        )
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            cls.environment.pop(name, None)
        # The whole fleet once, one host at a time; the cases below look at what it left.
        cls.first = cls.play("-e", "corvane_serial=1")
        cls.first_results = cls.results_files()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def play(cls, *arguments):
        return subprocess.run(["/usr/bin/ansible-playbook", "-i", "hosts.ini", PLAYBOOK, *arguments],
                              cwd=cls.work, env=cls.environment, capture_output=True, text=True, timeout=280)

    @classmethod
    def results_files(cls):
        return sorted(glob.glob(os.path.join(cls.work, "results-*.jsonl")))

    def recap(self, outcome, host):
        match = re.search(rf"^{host} +: (.*)$", outcome.stdout, re.MULTILINE)
        self.assertIsNotNone(match, outcome.stdout)
        return dict((key, int(value)) for key, value in re.findall(r"(\w+)=(\d+)", match.group(1)))

    def lines(self, path):
        with open(path, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        for line in lines:
            errors = [e.message for e in SCHEMA.iter_errors(line)]
            self.assertEqual(errors, [], json.dumps(line))
        return lines

    def assert_drives_empty(self):
        for drive in self.drives.values():
            self.assertEqual(os.listdir(drive), [], drive)

    # The first play: every host in the recap and in the one new results
    # file as what happened to it; each alias's records on its own drive.
    def test_each_host_in_the_recap_and_in_the_results(self):
        outcome = self.first
        self.assertEqual(len(self.first_results), 1, outcome.stdout + outcome.stderr)
        expected = {  # host: what the recap counts
            "alpha": {"failed": 0, "unreachable": 0},
            "beta": {"failed": 0, "unreachable": 0},
            "gamma": {"failed": 1, "unreachable": 0},
            "delta": {"unreachable": 1},
        }
        for host, counts in expected.items():
            with self.subTest(host):
                recap = self.recap(outcome, host)
                self.assertEqual({key: recap[key] for key in counts}, counts, outcome.stdout)
        self.assertNotEqual(outcome.returncode, 0)

        by_host = {}
        for line in self.lines(self.first_results[0]):
            by_host.setdefault(line["inventory_host"], []).append(line)
        self.assertEqual(sorted(by_host), ["alpha", "beta", "delta", "gamma"])
        # Two runs and their summary, all tied to alpha and its drive.
        first, second, summary = by_host["alpha"]
        for line in (first, second, summary):
            self.assertEqual(line["settings"]["folder"], self.drives["alpha"])
            self.assertEqual(line["label"], "rack 1")
        self.assertEqual([first["status"], second["status"]], ["completed", "completed"])
        self.assertEqual(summary["summary"]["runs"], 2)
        self.assertEqual(summary["host"], first["host"])
        self.assertEqual(summary["started"], first["started"])
        [beta] = by_host["beta"]
        self.assertEqual(beta["status"], "completed")
        self.assertEqual(beta["settings"]["folder"], self.drives["beta"])
        self.assertIsNone(beta["label"])
        [gamma] = by_host["gamma"]
        self.assertEqual(gamma["status"], "no_record")
        self.assertIn("no-such-program", gamma["error"]["message"])
        [delta] = by_host["delta"]
        self.assertEqual(delta["status"], "unreachable")
        # One host at a time: beta started once alpha's second run was over
        # (its start is whole seconds, rounded down).
        started = lambda line: datetime.datetime.fromisoformat(line["started"]).timestamp()
        self.assertGreater(started(beta) + 1, started(second) + second["elapsed_s"])
        self.assert_drives_empty()

    # The table names hosts as the inventory does, a summary's median and CV
    # as rows of their own, and the hosts that sent no record.
    def test_table_of_the_results(self):
        text = subprocess.run(["/usr/bin/python3", TABLE, self.first_results[0]], capture_output=True, text=True,
                              check=True).stdout
        statuses = re.findall(r"^(\w+) .*?  (completed|median, 2 of 2|cv %|no_record|unreachable) ", text,
                              re.MULTILINE)
        self.assertEqual(statuses, [("delta", "unreachable"), ("alpha", "completed"), ("alpha", "completed"),
                                    ("alpha", "median, 2 of 2"), ("alpha", "cv %"), ("beta", "completed"),
                                    ("gamma", "no_record")], text)
        rows = subprocess.run(["/usr/bin/python3", TABLE, "--csv", self.first_results[0]], capture_output=True,
                              text=True, check=True).stdout.splitlines()
        self.assertEqual(rows[0].split(",")[:4], ["host", "label", "started", "status"])
        beta = next(row for row in rows if row.startswith("beta,"))
        if NO_DISK:
            self.skipTest(NO_DISK)
        self.assertRegex(beta, r"^beta,,[0-9T:Z-]+,completed(,[0-9]+){8},$")

    # Later plays on the same inventory: each leaves the earlier results
    # file as it was.
    def test_later_plays(self):
        with open(self.first_results[0], "rb") as f:
            earlier = f.read()
        cases = [
            # name, arguments, exit status, new results files
            ("a missing program fails its host", ["--limit", "gamma"], 2, 1),
            ("--check runs nothing and writes nothing", ["--check", "--limit", "alpha,beta"], 0, 0),
        ]
        for name, arguments, status, new_files in cases:
            with self.subTest(name):
                before = self.results_files()
                outcome = self.play(*arguments)
                self.assertEqual(outcome.returncode, status, outcome.stdout + outcome.stderr)
                added = sorted(set(self.results_files()) - set(before))
                self.assertEqual(len(added), new_files, added)
                for path in added:
                    [line] = self.lines(path)
                    self.assertEqual((line["inventory_host"], line["status"]), ("gamma", "no_record"))
                with open(self.first_results[0], "rb") as f:
                    self.assertEqual(f.read(), earlier)
                self.assert_drives_empty()

    # The gathered file compared with itself: the inventory's names pair
    # the hosts, the summary gives alpha its spread.
    def test_compare_reads_the_gathered_file(self):
        outcome = subprocess.run([BINARY, "--compare", self.first_results[0], self.first_results[0], "--json"],
                                 capture_output=True, text=True, env=self.environment)
        self.assertEqual(outcome.returncode, 0, outcome.stderr)
        comparisons = [json.loads(line) for line in outcome.stdout.splitlines()]
        for line in comparisons:
            self.assertEqual([e.message for e in SCHEMA.iter_errors(line)], [])
        pairs = {c["comparison"]["old"]["host"]: c["comparison"] for c in comparisons}
        self.assertEqual(sorted(pairs), ["alpha", "beta"])
        read = pairs["alpha"]["cells"]["cached.sequential_read"]
        self.assertEqual(read["change_pct"], 0)
        self.assertIsNotNone(read["spread_pct"])
        self.assertIs(read["beyond_spread"], False)
        self.assertIsNone(pairs["beta"]["cells"]["cached.sequential_read"]["spread_pct"])


if __name__ == "__main__":
    unittest.main()
