#!/usr/bin/env python3
"""Start-up time to the page's ready signal (the program's: the instance list is drawn, its
`#app-root` marked ready; the minimal window's: its empty page has loaded), and memory of the whole
process tree (PSS and RSS summed over the program and every process it started), of the program's
window against a minimal GTK + WebKitGTK window. Both run in one go, alternately, on one Xvfb
display, each with fresh data folders; the medians and their ratios are printed, and the PSS of each
kind of process (the UI process, the web content process, the network process) so that it shows
where the memory goes.

Run under dbus-run-session (the bench_window build target does).
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def start_display():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def process_tree(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold blanks and parentheses: the fields follow the last ")".
        parents.setdefault(int(stat.rsplit(")", 1)[1].split()[1]), []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(parents.get(pid, []))
    return tree


KINDS = ("ui", "web", "network", "other")


def process_kind(pid, root):
    if pid == root:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return "other"
    # The kernel cuts names to 15 bytes: "WebKitWebProces", "WebKitNetworkPr".
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return "other"


def memory_kib(pids, root):
    pss = rss = 0
    by_kind = dict.fromkeys(KINDS, 0)
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        value = int(line.split()[1])
                        pss += value
                        by_kind[process_kind(pid, root)] += value
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss, by_kind


def measure(program, display, settle_seconds):
    work = tempfile.mkdtemp(prefix="tessoran-studio-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=work, NO_AT_BRIDGE="1",
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.pop("WAYLAND_DISPLAY", None)
    read, write = os.pipe()
    env["TESSORAN_STUDIO_READY_FD"] = str(write)
    started = time.monotonic()
    child = subprocess.Popen([program], env=env, pass_fds=(write,),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        ready, _, _ = select.select([read], [], [], 60)
        if not ready or not os.read(read, 16).startswith(b"ready"):
            raise RuntimeError(f"{program} never reported ready")
        elapsed = time.monotonic() - started
        time.sleep(settle_seconds)  # let the web processes finish their start-up work
        pss, rss, by_kind = memory_kib(process_tree(child.pid), child.pid)
        return elapsed, pss, rss, by_kind
    finally:
        os.close(read)
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=2.0)
    args = parser.parse_args()

    xvfb, display = start_display()
    results = {"program": [], "baseline": []}
    try:
        measure(args.baseline, display, 0.2)  # warms the file cache for both
        for _ in range(args.runs):
            results["program"].append(measure(args.program, display, args.settle))
            results["baseline"].append(measure(args.baseline, display, args.settle))
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print(f"runs: {args.runs} each, alternating; memory read {args.settle:.1f} s after ready")
    print(f"{'':10} {'ready (ms)':>12} {'PSS (MiB)':>12} {'RSS (MiB)':>12}")
    for name in ("program", "baseline"):
        print(f"{name:10} {median(name, 0) * 1000:12.0f} {median(name, 1) / 1024:12.1f}"
              f" {median(name, 2) / 1024:12.1f}")
    print(f"start-up ratio (program / baseline): {median('program', 0) / median('baseline', 0):.2f}")
    print(f"memory ratio PSS (program / baseline): {median('program', 1) / median('baseline', 1):.2f}")
    print(f"memory ratio RSS (program / baseline): {median('program', 2) / median('baseline', 2):.2f}")
    print("PSS by process (MiB, medians):")
    print(f"{'':10} " + " ".join(f"{kind:>9}" for kind in KINDS))
    for name in ("program", "baseline"):
        cells = (statistics.median(r[3][kind] for r in results[name]) / 1024 for kind in KINDS)
        print(f"{name:10} " + " ".join(f"{cell:9.1f}" for cell in cells))


if __name__ == "__main__":
    main()
