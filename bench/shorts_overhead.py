#!/usr/bin/env python3
"""Wall time of generate_shorts (through kivoctl) against the same tool commands run by hand:
the engine's information query and source download, then the ffmpeg clip commands, with the
same arguments and folders, on the same loopback page. Prints each pair and the median ratios
of 3 pairs, to the whole hand-run sequence and to its clip commands alone (goal: within 1.05).

  bench/shorts_overhead.py [--kivoctl build/default/tools/kivoctl] [--pairs 3] [--page info.html]
                           [--count 3] [--length 5] [--mode center]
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

from download_overhead import REPO, clear, workspace


def recorder(real, record):
    return ("#!%s\nimport json, os, sys\nwith open(%r, 'a') as f:\n"
            "    f.write(json.dumps({'tool': %r, 'cwd': os.getcwd(), 'args': sys.argv[1:]}) + '\\n')\n"
            "os.execv(%r, [%r] + sys.argv[1:])\n" % (sys.executable, record, real, real, real))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kivoctl", default=os.path.join(REPO, "build", "default", "tools", "kivoctl"))
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--page", default="info.html")
    ap.add_argument("--count", type=int, default=3)
    ap.add_argument("--length", type=int, default=5)
    ap.add_argument("--mode", default="center")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="kivo-bench-")
    server = None
    try:
        server, port, data, temp, out, tools = workspace(work)
        os.symlink("/usr/bin/ffprobe", os.path.join(tools, "ffprobe"))
        record = os.path.join(work, "record.jsonl")
        opts = {"opts": {"url": "http://127.0.0.1:%d/%s" % (port, args.page), "output_dir": out,
                         "shorts_count": args.count, "clip_duration": args.length, "crop_mode": args.mode}}
        kivoctl = [args.kivoctl, "--data-dir", data, "--temp-dir", temp, "generate_shorts", json.dumps(opts)]

        # One recorded run learns every tool command line and the folder it ran in.
        for tool in ("yt-dlp", "ffmpeg"):
            path = os.path.join(tools, tool)
            with open(path, "w") as f:
                f.write(recorder("/usr/bin/" + tool, record))
            os.chmod(path, 0o755)
        clear(out)
        subprocess.run(kivoctl, check=True, stdout=subprocess.DEVNULL)
        runs = [json.loads(line) for line in open(record)]
        for tool in ("yt-dlp", "ffmpeg"):
            os.remove(os.path.join(tools, tool))
            os.symlink("/usr/bin/" + tool, os.path.join(tools, tool))
        engine_runs = [r for r in runs if r["tool"].endswith("yt-dlp")]
        # The engine may call ffmpeg itself (a merge); those runs belong to its download.
        clip_runs = [r for r in runs if r["tool"].endswith("ffmpeg") and "-ss" in r["args"]]
        source = clip_runs[0]["args"][clip_runs[0]["args"].index("-i") + 1]

        def timed_app():
            clear(out)
            t0 = time.perf_counter()
            subprocess.run(kivoctl, check=True, stdout=subprocess.DEVNULL)
            return time.perf_counter() - t0, None

        def timed_plain():
            clear(out)
            t0 = time.perf_counter()
            for r in engine_runs:
                subprocess.run(["/usr/bin/yt-dlp"] + r["args"], check=True, cwd=r["cwd"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t1 = time.perf_counter()
            for r in clip_runs:
                subprocess.run(["/usr/bin/ffmpeg"] + r["args"], check=True, cwd=r["cwd"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            t2 = time.perf_counter()
            os.remove(source)
            return t2 - t0, t2 - t1

        ratios, clip_ratios = [], []
        for i in range(args.pairs):
            # Alternate which run goes first, so a drift in machine load favours neither.
            if i % 2 == 0:
                (t_app, _), (t_plain, t_clips) = timed_app(), timed_plain()
            else:
                (t_plain, t_clips), (t_app, _) = timed_plain(), timed_app()
            ratios.append(t_app / t_plain)
            clip_ratios.append(t_app / t_clips)
            print("pair %d: generate_shorts %.3f s, by hand %.3f s (clips %.3f s), ratio %.4f (to clips %.4f)"
                  % (i + 1, t_app, t_plain, t_clips, ratios[-1], clip_ratios[-1]))
        print("median ratio of %d pairs to the same commands by hand: %.4f (goal: within 1.05)"
              % (len(ratios), statistics.median(ratios)))
        print("median ratio of %d pairs to the clip commands alone: %.4f" % (len(clip_ratios), statistics.median(clip_ratios)))
    finally:
        if server:
            server.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
