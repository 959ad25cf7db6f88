#!/usr/bin/env python3
"""Kills the program with SIGKILL at random moments of its writes and reads what it left.

  kill_soak.py <build dir> [--rounds N] [--only config|mirror]

config: studio-invoke saves the primary model of a configuration file on this machine again and
  again (each save a version "soak/v<seven digits>" of one document with a 32 KiB filler); it is
  killed at a random moment after its first answer. The file and every backup copy beside it must
  then parse and be byte for byte one complete version, never older than the last save answered.
mirror: the mirror download driver downloads two different archives of one name from the test SSH
  server (a harness of its own, started and stopped here) into one backup folder, round after
  round, and is killed at a random moment. Every archive in the folder must be one of the two,
  whole.

Prints one "<part>: <n> torn of <N>" line per part (a round counts as torn when anything read after
it failed its check) and the temporary files killed writers left behind; exits 1 when any round
tore.
"""

import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
VERSION = re.compile(rb"soak/v(\d{7})")
PLACEHOLDER = b"soak/v0000000"


def version_ref(n):
    return "soak/v%07d" % n


def hidden_temps(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(".") and ".tmp-" in p.name)


def kill_at_random(proc, first_line, spread_s, on_line):
    """Waits for `first_line` on the process's output, kills it after a random part of
    `spread_s`, then hands every line it wrote to on_line."""
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("the program ended before it was killed: %s" % proc.stderr.read())
        lines.append(line)
        if line.startswith(first_line):
            break
    time.sleep(random.uniform(0, spread_s))
    os.kill(proc.pid, signal.SIGKILL)
    rest = proc.stdout.read()
    proc.wait()
    for line in lines + rest.splitlines(keepends=True):
        on_line(line)
    return proc.returncode


class ConfigSoak:
    def __init__(self, build, work):
        self.invoke = build / "studio-invoke"
        self.home = work / "config-home"
        self.folder = self.home / ".tessoran"
        self.file = self.folder / "tessoran.json"
        self.next = 1
        self.answered = 0
        self.seen = 0
        self.checked = {}  # backup name -> (inode, size, mtime) when last read whole

    def run_invoke(self, versions, kill_spread=None):
        lines = "".join(
            'save_tessoran_primary_model {"request":{"primaryModelRef":"%s"}}\n' % version_ref(v)
            for v in versions)
        env = dict(os.environ, HOME=str(self.home))
        proc = subprocess.Popen([str(self.invoke), "--stdin"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        if kill_spread is None:
            out, err = proc.communicate(lines)
            if proc.returncode != 0:
                raise SystemExit("a save failed: %s %s" % (out, err))
            return
        proc.stdin.write(lines)
        proc.stdin.flush()

        def on_line(line):
            if line.startswith("error "):
                raise SystemExit("a save failed: " + line)
            found = VERSION.search(line.encode())
            if line.startswith("answer ") and found:
                self.answered = max(self.answered, int(found.group(1)))

        kill_at_random(proc, "answer ", kill_spread, on_line)
        proc.stdin.close()
        proc.stderr.close()

    def setup(self):
        self.folder.mkdir(parents=True)
        seed = {"agents": {"defaults": {"workspace": "~/soak"}},
                "soakFiller": "".join(random.choice("abcdefghij") for _ in range(32 * 1024))}
        self.seed = (json.dumps(seed, indent=2) + "\n").encode()
        self.file.write_bytes(self.seed)
        self.run_invoke([0])
        self.template = self.file.read_bytes()
        if PLACEHOLDER not in self.template:
            raise SystemExit("the first save did not write its version")
        # How long one save takes, so that kills land anywhere among a few saves.
        started = time.monotonic()
        self.run_invoke(range(1, 21))
        self.save_s = (time.monotonic() - started) / 20
        self.next = 21

    def complete_version(self, data):
        """The version a copy holds when it is one whole version: -1 for the seed."""
        if data == self.seed:
            return -1
        found = VERSION.search(data)
        if not found or data.replace(found.group(0), PLACEHOLDER, 1) != self.template:
            return None
        json.loads(data)
        return int(found.group(1))

    def round(self):
        problems = []
        self.run_invoke(range(self.next, self.next + 400), kill_spread=4 * self.save_s)
        self.next += 400
        data = self.file.read_bytes()
        try:
            version = self.complete_version(data)
        except ValueError as e:
            version, problems = None, problems + ["%s does not parse: %s" % (self.file, e)]
        if version is None:
            problems.append("%s is not one complete version (%d bytes)" % (self.file, len(data)))
        elif version < max(self.answered, self.seen):
            problems.append("%s went back to version %d after %d" %
                            (self.file, version, max(self.answered, self.seen)))
        else:
            self.seen = version
        for path in self.folder.glob("tessoran.backup-*.json"):
            st = path.stat()
            stamp = (st.st_ino, st.st_size, st.st_mtime_ns)
            if self.checked.get(path.name) == stamp:
                continue
            try:
                ok = self.complete_version(path.read_bytes()) is not None
            except ValueError:
                ok = False
            if not ok:
                problems.append("%s is not one complete version" % path)
            self.checked[path.name] = stamp
        return problems

    def leftovers(self):
        return "%d backup copies read, %d temporary files left by killed saves" % (
            len(self.checked), len(hidden_temps(self.folder)))


class MirrorSoak:
    NAME = "tessoran-backup-soak.tar.gz"

    def __init__(self, build, work):
        self.driver = build / "bench" / "soak" / "mirror_download_driver"
        self.state = work / "sshd"
        self.data = work / "mirror-data"
        self.folder = self.data / "backups" / "shared"

    def setup(self):
        subprocess.run(["bash", str(ROOT / "dev" / "sshd-harness"), "start", str(self.state)],
                       check=True, stdout=subprocess.DEVNULL)
        if (self.state / "unavailable").exists():
            raise SystemExit("no test SSH server here: " + (self.state / "unavailable").read_text())
        user = self.state / "users" / "cli"
        self.login = [(self.state / "host").read_text(), (self.state / "port").read_text(),
                      (user / "name").read_text(), str(user / "id_ed25519")]
        remote_home = Path((user / "home").read_text())
        self.remotes, self.versions = [], []
        for letter in "ab":
            folder = remote_home / ("soak-" + letter)
            folder.mkdir(exist_ok=True)
            data = os.urandom(2 * 1024 * 1024 + (letter == "b") * 12345)
            (folder / self.NAME).write_bytes(data)
            os.chown(folder, *self.owner(remote_home))
            os.chown(folder / self.NAME, *self.owner(remote_home))
            self.remotes.append(str(folder / self.NAME))
            self.versions.append(data)
        # One download, timed, so that kills land anywhere among a few.
        started = time.monotonic()
        self.start_driver(lambda line: None, stop_after_first=True)
        self.download_s = max(time.monotonic() - started, 0.01)

    @staticmethod
    def owner(path):
        st = path.stat()
        return st.st_uid, st.st_gid

    def start_driver(self, on_line, stop_after_first=False, spread=0.0):
        env = dict(os.environ, HOME=str(self.data / "home"))
        (self.data / "home").mkdir(parents=True, exist_ok=True)
        proc = subprocess.Popen([str(self.driver)] + self.login + [str(self.data)] + self.remotes,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
        if stop_after_first:
            while True:
                line = proc.stdout.readline()
                if not line:
                    raise SystemExit("the download driver failed: " + proc.stderr.read())
                if line.startswith("done"):
                    break
            proc.kill()
            proc.wait()
            return
        kill_at_random(proc, "ready", spread, on_line)
        err = proc.stderr.read()
        if err:
            raise SystemExit("the download driver failed: " + err)

    def round(self):
        self.start_driver(lambda line: None, spread=3 * self.download_s)
        problems = []
        for path in self.folder.iterdir():
            if path.name.startswith("."):
                continue
            if path.read_bytes() not in self.versions:
                problems.append("%s is not one complete archive (%d bytes)" %
                                (path, path.stat().st_size))
        return problems

    def leftovers(self):
        return "%d temporary files left by killed downloads" % len(hidden_temps(self.folder))

    def close(self):
        subprocess.run(["bash", str(ROOT / "dev" / "sshd-harness"), "stop", str(self.state)],
                       stdout=subprocess.DEVNULL)


def soak(name, part, rounds):
    torn = 0
    try:
        part.setup()
        for n in range(rounds):
            problems = part.round()
            if problems:
                torn += 1
                for problem in problems:
                    print("%s round %d: %s" % (name, n + 1, problem), file=sys.stderr)
        print("%s: %d torn of %d (%s)" % (name, torn, rounds, part.leftovers()))
    finally:
        if hasattr(part, "close"):
            part.close()
    return torn


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=1000)
    parser.add_argument("--only", choices=["config", "mirror"])
    args = parser.parse_args()
    build = args.build.resolve()
    torn = 0
    with tempfile.TemporaryDirectory(prefix="studio-soak-") as work:
        work = Path(work)
        os.chmod(work, 0o755)  # the harness's users read nothing here, but their home is beside
        if args.only in (None, "config"):
            torn += soak("config save", ConfigSoak(build, work), args.rounds)
        if args.only in (None, "mirror"):
            torn += soak("backup mirror download", MirrorSoak(build, work), args.rounds)
    return 1 if torn else 0


if __name__ == "__main__":
    sys.exit(main())
