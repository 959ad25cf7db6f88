#!/usr/bin/env python3
"""The check after a test run that no secret the tests handed out reached a log.

  secret_scan.py start <build dir>   empties <build dir>/test-records and marks the run's start
  secret_scan.py scan <build dir>    scans what the run wrote; exit 1 on a hit

The secrets are the sentinels of tests/fixtures/sentinel-secrets.json (the test SSH server's
passwords start with the sentinel password), and any OpenSSH or PEM private key. What is scanned,
when written since the start mark: CTest's captures of every test's standard output and error
(Testing/Temporary/LastTest*.log), every *.log under the build folder (the test SSH server's log
and the window tests' artifacts among them) and everything in test-records/ (the events the tests
recorded and the *.log files of the test homes, copied there before the homes are removed).
Private key files and the runtime CLI double's call log (which records the arguments the runtime's
own interface takes, secrets included) are not logs of this program and are not looked at.
A hit is printed as "<file>:<line>: <which secret>", never the secret itself.
"""

import json
import os
import re
import sys
from pathlib import Path

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"
MARK = ".run-start"
KEY_HEADER = re.compile(rb"-----BEGIN [A-Z ]*PRIVATE KEY-----")


def needles():
    sentinels = json.loads((FIXTURES / "sentinel-secrets.json").read_text())
    found = []
    for name in ("password", "apiKey", "channelToken", "registryToken"):
        found.append((name, sentinels[name].encode()))
    for line in sentinels["privateKey"].splitlines():
        if line and not line.startswith("-----"):
            found.append(("privateKey", line.encode()))
    return found


def files_to_scan(build):
    records = build / "test-records"
    start = (records / MARK).stat().st_mtime if (records / MARK).exists() else 0.0
    for folder, dirs, files in os.walk(build):
        here = Path(folder)
        # Key files and passwords of the test SSH server's users; object files and the like.
        dirs[:] = [d for d in dirs if not (here == build / "sshd-harness" and d == "users")
                   and d != "CMakeFiles"]
        for name in files:
            path = here / name
            in_records = records in path.parents
            if name == MARK or not (in_records or name.endswith(".log")):
                continue
            try:
                if path.is_symlink() or path.stat().st_mtime < start:
                    continue
            except OSError:
                continue
            yield path


def scan(build):
    secrets = needles()
    hits = 0
    scanned = 0
    for path in files_to_scan(build):
        scanned += 1
        try:
            data = path.read_bytes()
        except OSError:
            continue
        if not any(s in data for _, s in secrets) and not KEY_HEADER.search(data):
            continue
        for number, line in enumerate(data.split(b"\n"), start=1):
            names = sorted({name for name, s in secrets if s in line})
            if KEY_HEADER.search(line):
                names.append("a private key")
            for name in names:
                hits += 1
                print("%s:%d: %s" % (path, number, name))
    print("secret_scan: %d files of the run scanned, %d hits" % (scanned, hits))
    return 1 if hits else 0


def start(build):
    records = build / "test-records"
    if records.exists():
        for folder, dirs, files in os.walk(records, topdown=False):
            for name in files:
                os.unlink(os.path.join(folder, name))
            for name in dirs:
                os.rmdir(os.path.join(folder, name))
    records.mkdir(parents=True, exist_ok=True)
    (records / MARK).write_text("")
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "scan"):
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[2]).resolve()
    return start(build) if sys.argv[1] == "start" else scan(build)


if __name__ == "__main__":
    sys.exit(main())
