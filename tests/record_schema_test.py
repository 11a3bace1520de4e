"""Every kind of JSON line the program writes, from real runs of the built
program, against data/corvane-result.schema.json.

Environment: CORVANE_BINARY (the program), CORVANE_SCHEMA (the schema file),
CORVANE_TEST_DISK_DIR and CORVANE_DISK_ROOT_PROGRAM (where its folders go:
support/test_folders.py).
"""

import atexit
import copy
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import test_folders  # noqa: E402

BINARY = os.environ["CORVANE_BINARY"]
DISK = test_folders.folder_root()
# A non-cached pass reaches its depth on a disk alone.
_, NO_DISK = test_folders.disk_root()
with open(os.environ["CORVANE_SCHEMA"], encoding="utf-8") as f:
    SCHEMA = json.load(f)
jsonschema.Draft202012Validator.check_schema(SCHEMA)


# Members the program never writes: the playbook puts them in.
NOT_THE_PROGRAMS = {"inventory_host"}


def closed(schema):
    """The schema as this program's own lines must meet it: every object
    with every member the schema names (but the playbook's) and no other,
    so that the schema documents all the program writes. The schema itself
    admits members it does not name, for later versions' records."""
    schema = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            types = node.get("type")
            if "properties" in node and (types == "object" or isinstance(types, list) and "object" in types):
                node["additionalProperties"] = False
                node["required"] = [name for name in node["properties"] if name not in NOT_THE_PROGRAMS]
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(schema)
    # The reasons of this version only, not those a later one may add.
    reason = schema["$defs"]["cell"]["properties"]["reason"]
    reason.update(reason.pop("anyOf")[0])
    return schema


STRICT = closed(SCHEMA)


def validator(kind):
    """The closed schema with only one kind of line allowed."""
    return jsonschema.Draft202012Validator(dict(STRICT, oneOf=[{"$ref": "#/$defs/" + kind}]))


# The program's home and runtime folder: this test's own.
HOME = tempfile.mkdtemp(prefix="corvane-schema-home-")
atexit.register(shutil.rmtree, HOME, ignore_errors=True)
os.mkdir(os.path.join(HOME, "runtime"), 0o700)


def environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env["HOME"] = HOME
    env["XDG_RUNTIME_DIR"] = os.path.join(HOME, "runtime")
    return env


def start(*arguments):
    return subprocess.Popen([BINARY, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment())


def run(*arguments):
    process = start(*arguments)
    out, err = process.communicate(timeout=300)
    return process.returncode, out, err


def records(out):
    lines = out.decode("utf-8").splitlines()
    return [json.loads(line) for line in lines]


def wait_until(done, what):
    deadline = time.monotonic() + 60
    while not done():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.005)


class RecordKinds(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="schema-", dir=DISK)
        self.test_file = os.path.join(os.path.realpath(self.drive), "KORVA.$$$")

    def tearDown(self):
        shutil.rmtree(self.drive, ignore_errors=True)

    def valid(self, kind, line):
        errors = [e.message for e in validator(kind).iter_errors(line)]
        self.assertEqual(errors, [], json.dumps(line))

    def test_failed_refused_and_aborted_records_and_the_drives(self):
        # Failed on a data file: the record names it.
        missing = os.path.join(self.drive, "no-such-data")
        status, out, err = run("--run", "--json", "--drive", self.drive, "--size", "1mb", "--data", missing,
                               "--label", "rack 4, \"slot\" 2")
        self.assertEqual(status, 1, err)
        [failed] = records(out)
        self.valid("record", failed)
        self.assertEqual(failed["status"], "failed")
        self.assertEqual(failed["error"], {"message": "File not found.\n" + missing + ": No such file or directory",
                                           "path": missing, "cause": "No such file or directory"})
        # Who and where, also for a run that failed.
        self.assertEqual(failed["label"], 'rack 4, "slot" 2')
        self.assertEqual(failed["machine"]["kernel"], os.uname().release)
        self.assertEqual(failed["machine"]["cpu_count"], os.sysconf("SC_NPROCESSORS_ONLN"))
        if os.major(os.stat(self.drive).st_dev) != 0:
            self.assertIsNotNone(failed["device"])
            self.assertTrue(os.path.exists("/sys/block/" + failed["device"]["disks"][0]["name"]))

        # Refused by the claim of a run on the same drive, which a SIGINT then aborts.
        holder = start("--run", "--json", "--drive", self.drive, "--size", "1mb")
        try:
            wait_until(lambda: os.path.exists(self.test_file), "the first run's test file")
            status, out, err = run("--run", "--json", "--drive", self.drive, "--size", "1mb")
            self.assertEqual(status, 1, err)
            [refused] = records(out)
            self.valid("record", refused)
            self.assertEqual(refused["status"], "refused")
            self.assertEqual(refused["error"]["path"], self.test_file)
            self.assertEqual({cell["reason"] for column in ("cached", "non_cached")
                              for cell in refused[column].values()}, {"not_run"})
        finally:
            holder.send_signal(signal.SIGINT)
            out, err = holder.communicate(timeout=300)
        self.assertEqual(holder.returncode, 130, err)
        [aborted] = records(out)
        self.valid("record", aborted)
        self.assertEqual(aborted["status"], "aborted")
        self.assertIsNone(aborted["error"])
        self.assertEqual(aborted["non_cached"]["random_read"]["reason"], "aborted")
        self.assertEqual(os.listdir(self.drive), [])

        status, out, err = run("--drives", "--json")
        self.assertEqual(status, 0, err)
        drives = records(out)
        self.assertEqual(drives[0]["letter"], "c")
        for drive in drives:
            self.valid("drive", drive)

    # Repeats end with the run that a signal aborted: its record, then the
    # summary of the one run completed before it; the two runs compared.
    def test_repeat_with_sigterm_during_the_second_run(self):
        process = start("--run", "--json", "--drive", self.drive, "--size", "1mb", "--repeat", "3")
        try:
            first = json.loads(process.stdout.readline())
            wait_until(lambda: os.path.exists(self.test_file), "the second run's test file")
        finally:
            process.send_signal(signal.SIGTERM)
            out, err = process.communicate(timeout=300)
        self.assertEqual(process.returncode, 143, err)
        second, summary = records(out)

        self.valid("record", first)
        self.valid("record", second)
        self.valid("summary", summary)
        self.assertEqual(first["status"], "completed")
        self.assertEqual(second["status"], "aborted")
        self.assertEqual(summary["summary"]["runs"], 2)
        self.assertEqual(summary["summary"]["completed"], 1)
        # Tied to the runs it sums up.
        self.assertEqual({k: summary[k] for k in ("host", "label", "started", "settings")},
                         {k: first[k] for k in ("host", "label", "started", "settings")})
        # Each pass's series holds its bytes, its histogram its transfers.
        for column in ("cached", "non_cached"):
            for name, pass_ in first[column].items():
                with self.subTest(column=column, name=name):
                    self.assertEqual(sum(pass_["series"]["bytes"]), pass_["bytes"])
                    self.assertEqual(sum(count for _, count in pass_["latency_histogram"]), pass_["transfers"])
        cell = summary["summary"]["cells"]["cached.sequential_write"]
        figure = first["cached"]["sequential_write"]["kb_per_sec"]
        self.assertEqual(cell, {"median": figure, "min": figure, "max": figure, "cv": None, "figures": 1})
        self.assertEqual(os.listdir(self.drive), [])

        # Compared: the first run with its summary against the aborted one.
        with tempfile.TemporaryDirectory() as folder:
            old, new = os.path.join(folder, "old.jsonl"), os.path.join(folder, "new.jsonl")
            with open(old, "w", encoding="utf-8") as f:
                f.write(json.dumps(first) + "\n" + json.dumps(summary) + "\n")
            with open(new, "w", encoding="utf-8") as f:
                f.write(json.dumps(second) + "\n")
            status, out, err = run("--compare", old, new, "--json")
        self.assertEqual(status, 0, err)
        [comparison] = records(out)
        self.valid("comparison", comparison)
        self.assertEqual(comparison["comparison"]["old"]["runs"], 1)
        self.assertEqual(comparison["comparison"]["cells"]["cached.sequential_write"]["old"], figure)

        # The schema holds the line to what it says; members it does not
        # name are those of later versions, and pass.
        broken = {
            "a reason that is no name": lambda r: r["cached"]["random_read"].update(reason="Bogus reason"),
            "no host": lambda r: r.pop("host"),
            "a figure without its number": lambda r: r["cached"]["random_read"].update(kb_per_sec=None),
            "a failure without its error": lambda r: r.update(status="failed"),
            "a device without its disks": lambda r: r.update(device={"name": "sda1", "layers": []}),
            "another schema_version": lambda r: r.update(schema_version=2),
            "a series without its interval": lambda r: r["cached"]["random_read"]["series"].pop("interval_us"),
            "a bucket of three numbers": lambda r: r["cached"]["random_read"]["latency_histogram"].append([1, 2, 3]),
            "an empty bucket": lambda r: r["cached"]["random_read"]["latency_histogram"].append([1000, 0]),
        }
        for what, breaking in broken.items():
            with self.subTest(what):
                line = copy.deepcopy(first)
                breaking(line)
                self.assertFalse(jsonschema.Draft202012Validator(SCHEMA).is_valid(line))
        later = {
            "a member added later": lambda r: r["settings"].update(queue_depth=32),
            "a reason added later": lambda r: r["cached"]["random_read"].update(
                reason="thermal_throttle", text="N/A", kb_per_sec=None, bytes_per_sec=None, iops=None),
            "a record of an earlier Corvane": lambda r: [r.pop(k) for k in ("label", "machine", "device")],
            "a pass of an earlier Corvane": lambda r: [r["cached"]["random_read"].pop(k)
                                                      for k in ("series", "latency_histogram")],
        }
        for what, changing in later.items():
            with self.subTest(what):
                line = copy.deepcopy(first)
                changing(line)
                self.assertTrue(jsonschema.Draft202012Validator(SCHEMA).is_valid(line))
                self.assertFalse(jsonschema.Draft202012Validator(STRICT).is_valid(line))

    # A custom profile's record and its summary: the passes' shapes, the
    # engine, the depth reached and the phases, none of them past the schema.
    def test_custom_profile_record_and_summary(self):
        status, out, err = run("--run", "--json", "--drive", self.drive, "--size", "2mb", "--preset", "ssd",
                               "--threads", "2", "--settle", "0", "--repeat", "1")
        self.assertEqual(status, 0, err)
        record, summary = records(out)
        self.valid("record", record)
        self.valid("summary", summary)
        self.assertEqual(record["settings"]["profile"], "custom")
        self.assertEqual(record["settings"]["random"]["threads"], 2)
        self.assertEqual(summary["settings"], record["settings"])
        self.assertIsNone(record["phases"]["first_wait_us"])
        for what, breaking in {
            "an engine of no name": lambda r: r["settings"]["random"].update(engine="aio"),
            "a depth past 256": lambda r: r["settings"]["sequential"].update(queue_depth=300),
            "a block of no power of two": lambda r: r["settings"]["sequential"].update(block_bytes=5000),
        }.items():
            with self.subTest(what):
                line = copy.deepcopy(record)
                breaking(line)
                self.assertFalse(jsonschema.Draft202012Validator(SCHEMA).is_valid(line))
        if NO_DISK:
            self.skipTest(NO_DISK)
        self.assertEqual(record["non_cached"]["random_read"]["depth_reached"], 32)


if __name__ == "__main__":
    unittest.main()
