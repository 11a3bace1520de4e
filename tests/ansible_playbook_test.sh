#!/usr/bin/env bash
# The fleet playbook of examples/ansible run as its README shows, against an
# inventory of this machine alone (a local connection) and the built program:
# results.jsonl must hold one completed record with eight figures, and
# table.py must show it.
# Usage: ansible_playbook_test.sh CORVANE SOURCE_DIR DISK_DIR
set -euo pipefail
corvane=$1
source=$2
disk=$3

work=$(mktemp -d "$disk/ansible-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/drive"
printf 'localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3\n' >"$work/hosts.ini"
# Ansible's own files in the work folder, none in the home folder.
export ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/ansible/tmp ANSIBLE_REMOTE_TEMP=$work/ansible/remote
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0

if ! (cd "$work" && /usr/bin/ansible-playbook -i hosts.ini "$source/examples/ansible/corvane.yml" \
  -e corvane_program="$corvane" -e corvane_size=1mb -e corvane_drive="$work/drive") >"$work/play.log" 2>&1; then
  cat "$work/play.log" >&2
  echo "FAIL: ansible-playbook" >&2
  exit 1
fi

/usr/bin/python3 - "$work/results.jsonl" <<'PYTHON'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert len(lines) == 1, f"FAIL: {len(lines)} lines in results.jsonl"
record = json.loads(lines[0])
assert record["status"] == "completed", f"FAIL: status {record['status']}"
figures = [record[c][p]["kb_per_sec"] for c in ("cached", "non_cached")
           for p in ("sequential_write", "sequential_read", "random_write", "random_read")]
assert all(isinstance(f, int) and f > 0 for f in figures), f"FAIL: figures {figures}"
PYTHON

table=$(/usr/bin/python3 "$source/examples/ansible/table.py" "$work/results.jsonl")
host=$(hostname)
if ! grep -Eq "^$host +[0-9T:Z-]+ +completed( +[0-9]+){8}\$" <<<"$table"; then
  printf '%s\n' "$table" >&2
  echo "FAIL: table.py shows no row of eight figures for $host" >&2
  exit 1
fi
if [ -n "$(ls -A "$work/drive")" ]; then
  echo "FAIL: the run left $(ls -A "$work/drive")" >&2
  exit 1
fi
echo "ansible playbook: 1 record, eight figures"
