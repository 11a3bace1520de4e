#!/usr/bin/env python3
"""Prints the records of a JSON Lines file of Corvane runs as a table: a row
per run (host, start, status), a column per cell, in kb/sec; a cell without
a figure shows why. Summary and drive lines are passed over.

    python3 table.py results.jsonl
    corvane --run --json | python3 table.py
"""

import json
import sys

CELLS = [
    (column, pass_name)
    for column in ("cached", "non_cached")
    for pass_name in ("sequential_write", "sequential_read", "random_write", "random_read")
]
HEADINGS = ["C seq-w", "C seq-r", "C rnd-w", "C rnd-r", "N seq-w", "N seq-r", "N rnd-w", "N rnd-r"]


def rows(lines):
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line:
            continue
        try:
            record = json.loads(line)
        except json.JSONDecodeError as error:
            sys.exit(f"table.py: line {number}: not JSON: {error}")
        if not isinstance(record, dict) or "status" not in record:
            continue  # a --repeat summary, a drive
        cells = []
        for column, pass_name in CELLS:
            cell = record.get(column, {}).get(pass_name, {})
            figure = cell.get("kb_per_sec")
            cells.append(str(figure) if figure is not None else (cell.get("reason") or "-"))
        yield [record.get("host", "?"), record.get("started", "?"), record["status"]] + cells


def main():
    if len(sys.argv) > 2 or sys.argv[1:] in (["-h"], ["--help"]):
        sys.exit(__doc__.strip())
    if len(sys.argv) == 2 and sys.argv[1] != "-":
        with open(sys.argv[1], encoding="utf-8") as f:
            table = list(rows(f))
    else:
        table = list(rows(sys.stdin))
    heading = ["host", "started", "status"] + HEADINGS
    widths = [max(len(row[i]) for row in [heading] + table) for i in range(len(heading))]
    for row in [heading] + table:
        # Text to the left, figures to the right.
        print("  ".join(value.ljust(w) if i < 3 else value.rjust(w) for i, (value, w) in enumerate(zip(row, widths))))
    print("kb/sec; C cached, N non-cached; a cell without a figure says why")


if __name__ == "__main__":
    main()
