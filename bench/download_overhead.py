#!/usr/bin/env python3
"""Wall time of download_video (through kivoctl) against a plain engine run with the same
arguments, in the same folder, on the same loopback file. Prints each pair and the median
ratio of 5 pairs (goal: within 1.03).

  bench/download_overhead.py [--kivoctl build/default/tools/kivoctl] [--pairs 5] [--file clip.mp4]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
FIXTURES = os.path.join(REPO, "tests", "fixtures")


def start_server(root):
    proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "media_server.py"), "--root", root],
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        sys.exit("media server did not start")
    return proc, int(line.split()[1])


def clear(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def workspace(work):
    """The generated media served on loopback, and the data, temporary and output folders of a
    kivoctl run under `work`, with an empty tool folder."""
    media = os.path.join(work, "media")
    subprocess.run(["sh", os.path.join(FIXTURES, "make_media.sh"), media], check=True)
    server, port = start_server(media)
    data = os.path.join(work, "data")
    temp = os.path.join(work, "temp")
    tools = os.path.join(data, "com.dorvane.clipferry", "binaries")
    os.makedirs(tools)
    os.makedirs(temp)
    return server, port, data, temp, os.path.join(work, "out"), tools


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kivoctl", default=os.path.join(REPO, "build", "default", "tools", "kivoctl"))
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--file", default="clip.mp4")
    ap.add_argument("--format", default="mp4-720")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="kivo-bench-")
    server = None
    try:
        server, port, data, temp, out, tools = workspace(work)
        for t in ("ffmpeg", "ffprobe"):
            os.symlink("/usr/bin/" + t, os.path.join(tools, t))
        engine = os.path.join(tools, "yt-dlp")
        record = os.path.join(work, "record.json")
        opts = {"opts": {"url": "http://127.0.0.1:%d/%s" % (port, args.file), "format_id": args.format,
                         "output_dir": out}}
        kivoctl = [args.kivoctl, "--data-dir", data, "--temp-dir", temp, "download_video", json.dumps(opts)]

        # One recorded run learns the exact command line and folder of the engine.
        with open(engine, "w") as f:
            f.write("#!%s\nimport json, os, sys\njson.dump({'cwd': os.getcwd(), 'args': sys.argv[1:]}, "
                    "open(%r, 'w'))\nos.execv('/usr/bin/yt-dlp', ['/usr/bin/yt-dlp'] + sys.argv[1:])\n"
                    % (sys.executable, record))
        os.chmod(engine, 0o755)
        clear(out)
        subprocess.run(kivoctl, check=True, stdout=subprocess.DEVNULL)
        rec = json.load(open(record))
        os.remove(engine)
        os.symlink("/usr/bin/yt-dlp", engine)
        plain = ["/usr/bin/yt-dlp"] + rec["args"]
        print_file = rec["args"][rec["args"].index("--print-to-file") + 2].replace("%%", "%")

        def timed_app():
            clear(out)
            t0 = time.perf_counter()
            subprocess.run(kivoctl, check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - t0

        def timed_plain():
            clear(out)
            t0 = time.perf_counter()
            subprocess.run(plain, check=True, cwd=rec["cwd"], stdout=subprocess.DEVNULL)
            elapsed = time.perf_counter() - t0
            if os.path.exists(print_file):
                os.remove(print_file)
            return elapsed

        ratios, apps, plains = [], [], []
        for i in range(args.pairs):
            # Alternate which run goes first, so a drift in machine load favours neither.
            if i % 2 == 0:
                t_app, t_plain = timed_app(), timed_plain()
            else:
                t_plain, t_app = timed_plain(), timed_app()
            apps.append(t_app)
            plains.append(t_plain)
            ratios.append(t_app / t_plain)
            print("pair %d: download_video %.3f s, plain engine %.3f s, ratio %.4f" % (i + 1, t_app, t_plain, ratios[-1]))
        print("median download_video %.3f s, median plain engine %.3f s" % (statistics.median(apps), statistics.median(plains)))
        print("median ratio of %d pairs: %.4f (goal: within 1.03)" % (len(ratios), statistics.median(ratios)))
    finally:
        if server:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
