#!/usr/bin/env python3
"""Prints JSON Lines files of Corvane runs as a table: a row per run (host,
label, start, status), a column per cell, in kb/sec; a cell without a
figure shows why. A --repeat summary gives two rows, the median and the CV
(in %) of each cell; a host that sent no record (the fleet playbook's line) a row
that says why. Hosts are named as the inventory names them where the
playbook put the name in, else as the record does. Drive lines are passed
over.

    python3 table.py [--csv] results-*.jsonl
    corvane --run --json | python3 table.py
"""

import csv
import json
import sys

CELLS = [
    (column, pass_name)
    for column in ("cached", "non_cached")
    for pass_name in ("sequential_write", "sequential_read", "random_write", "random_read")
]
HEADINGS = ["C seq-w", "C seq-r", "C rnd-w", "C rnd-r", "N seq-w", "N seq-r", "N rnd-w", "N rnd-r"]
TEXT_COLUMNS = 4  # host, label, started, status: to the left; the figures to the right


def host_of(line):
    return line.get("inventory_host") or line.get("host") or "?"


def first_line(error):
    return (error or {}).get("message", "").splitlines()[0] if (error or {}).get("message") else ""


def median_text(value):
    if value is None:
        return "-"
    return str(int(value)) if value == int(value) else f"{value:.1f}"


def rows(lines, name):
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line:
            continue
        try:
            record = json.loads(line)
        except json.JSONDecodeError as error:
            sys.exit(f"table.py: {name}, line {number}: not JSON: {error}")
        if not isinstance(record, dict):
            continue
        head = [host_of(record), record.get("label") or "", record.get("started") or ""]
        if "summary" in record:
            summary = record["summary"]
            cells = [summary["cells"].get(f"{c}.{p}", {}) for c, p in CELLS]
            runs = f"{summary.get('completed', '?')} of {summary.get('runs', '?')}"
            yield head + [f"median, {runs}"] + [median_text(cell.get("median")) for cell in cells] + [""]
            yield head + ["cv %"] + [
                f"{cell['cv'] * 100:.1f}" if cell.get("cv") is not None else "-" for cell in cells
            ] + [""]
        elif "cached" in record and "status" in record:
            cells = []
            for column, pass_name in CELLS:
                cell = record.get(column, {}).get(pass_name, {})
                figure = cell.get("kb_per_sec")
                cells.append(str(figure) if figure is not None else (cell.get("reason") or "-"))
            yield head + [record["status"]] + cells + [first_line(record.get("error"))]
        elif "inventory_host" in record and "status" in record:
            yield head + [record["status"]] + ["-"] * len(CELLS) + [first_line(record.get("error"))]


def main():
    arguments = sys.argv[1:]
    as_csv = "--csv" in arguments
    files = [a for a in arguments if a != "--csv"]
    if any(a in ("-h", "--help") for a in files) or any(a.startswith("--") for a in files):
        sys.exit(__doc__.strip())
    table = []
    for name in files or ["-"]:
        if name == "-":
            table += rows(sys.stdin, "stdin")
        else:
            with open(name, encoding="utf-8") as f:
                table += rows(f, name)
    heading = ["host", "label", "started", "status"] + HEADINGS + ["error"]
    if as_csv:
        writer = csv.writer(sys.stdout, lineterminator="\n")
        writer.writerow(heading)
        # A missing figure is an empty field there.
        writer.writerows([value if value != "-" else "" for value in row] for row in table)
        return
    # No label column where no run has one.
    shown = [i for i in range(len(heading)) if i != 1 or any(row[1] for row in table)]
    widths = {i: max(len(row[i]) for row in [heading] + table) for i in shown}
    for row in [heading] + table:
        print("  ".join(
            row[i].ljust(widths[i]) if i < TEXT_COLUMNS or i == len(heading) - 1 else row[i].rjust(widths[i])
            for i in shown).rstrip())
    print("kb/sec; C cached, N non-cached; a cell without a figure says why")


if __name__ == "__main__":
    main()
