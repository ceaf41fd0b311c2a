"""Start-up and memory of the real application under Xvfb (figures, not assertions).

Prints the time from starting the program to the page's first command reaching the back end
(median of 10 starts) and the total PSS of the application's processes (the program and its
WebKit children) 2 s after the page has loaded.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/desktop_start.py --app build/default/tools/kivo-automation
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import PrivateEnv, read_trace  # noqa: E402


def descendants(pid):
    tree, frontier = [pid], [pid]
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parents.setdefault(int(stat[stat.rfind(")") + 2:].split()[1]), []).append(int(entry))
            except OSError:
                pass
    while frontier:
        children = parents.get(frontier.pop(), [])
        tree += children
        frontier += children
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_start(app, env, trace):
    if os.path.exists(trace):
        os.remove(trace)
    t0 = time.monotonic()
    proc = subprocess.Popen([app, f"--command-trace={trace}"], env=env.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + 60
    first = loaded = None
    while time.monotonic() < deadline and (first is None or loaded is None):
        for stamp, what in read_trace(trace):
            if what == "@load-finished":
                loaded = loaded or stamp
            elif first is None:
                first = stamp
        time.sleep(0.005)
    if first is None or loaded is None:
        proc.kill()
        proc.wait()
        raise SystemExit("the page never reached the back end")
    time.sleep(max(0.0, loaded + 2.0 - time.monotonic()))
    memory = {p: (name_of(p), pss_kib(p)) for p in descendants(proc.pid)}
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    return first - t0, memory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=10)
    opts = parser.parse_args()

    env = PrivateEnv()
    trace = env.path("trace")
    try:
        starts, totals, last = [], [], {}
        for _ in range(opts.runs):
            seconds, memory = one_start(opts.app, env, trace)
            starts.append(seconds * 1000)
            totals.append(sum(kib for _, kib in memory.values()) / 1024)
            last = memory
        print(f"start to first command: median {statistics.median(starts):.0f} ms "
              f"(min {min(starts):.0f}, max {max(starts):.0f}, {len(starts)} starts; "
              f"first start {starts[0]:.0f} ms)")
        print(f"PSS 2 s after load: median {statistics.median(totals):.1f} MiB over "
              f"{len(totals)} starts")
        print("  last start, by process:")
        for name, kib in sorted(last.values(), key=lambda item: -item[1]):
            print(f"    {name:<24} {kib / 1024:7.1f} MiB")
    finally:
        env.close()


if __name__ == "__main__":
    main()
