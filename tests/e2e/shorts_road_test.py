"""The shorts road through the real window: a one-minute video on a JSON-LD page, the "✨ 쇼츠
자동" kind with three 15-second clips over a blurred background, the queue following the job's
phases, three distinct vertical clips in the save folder and the job in the library.
Runs in a session bus of its own (dbus-run-session)."""

import hashlib
import os
import subprocess

import road
from harness import fail
from road import LONG, Road

TITLE = "쇼츠 원본: 1분 영상"
opts = road.options()


def body(env, cleanups):
    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    # A minute of picture and tone: long enough for three clips that do not overlap.
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=60",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=60",
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "35", "-pix_fmt",
                    "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "64k", "-shortest",
                    "-movflags", "+faststart", os.path.join(media.root, "minute.mp4")],
                   check=True)
    link = media.page("minute.html", TITLE, media="minute.mp4", seconds=60)
    save = env.path("home", "쇼츠")
    os.makedirs(save)

    app = Road(opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)
    app.look_up(link, TITLE)
    app.choose("쇼츠 자동")
    app.wait_text("쇼츠 설정", "the shorts card")
    app.choose("3개", "15초", "블러 패딩")
    app.wait_text("원본 유지 + 위아래 블러 배경", "the blur choice's description")
    app.wait_text("예상 처리 시간: 약 2분", "the shorts estimate")
    app.shot("shorts-card", show=".seg-shorts")
    app.start_job()

    phases = []

    def finished():
        items = app.queue_items()
        if not items:
            return False
        item = items[0]
        if "⚠ 실패" in item:
            fail("the shorts job failed: " + item.replace("\n", " | "))
        for line in item.split("\n"):
            if line.startswith("🔄 ") and line not in phases:
                phases.append(line)
                if "변환 중" in line and len([p for p in phases if "변환 중" in p]) == 1:
                    app.shot("shorts-converting", show=".queue-card")
        return "✓ 완료" in item
    app.wait(finished, "the shorts job to complete", timeout=2 * LONG)
    print("phases shown:", phases)
    if "✨ 쇼츠 3개 × 15초" not in app.queue_items()[0]:
        fail(f"the queue item reads {app.queue_items()[0]!r}")
    ranges = [p for p in phases if "변환 중" in p]
    if not ranges:
        fail(f"the queue never showed a clip being rendered: {phases}")
    app.shot("shorts-completed", show=".queue-card")

    names = road.files_in(save)
    clips = [n for n in names if n.endswith(tuple(f" - Short {i}.mp4" for i in (1, 2, 3)))]
    if len(clips) != 3 or len(names) != 3:
        fail(f"the save folder holds {names}")
    digests = set()
    for name in clips:
        path = os.path.join(save, name)
        info = road.probe(path)
        streams = {s["codec_type"]: s for s in info["streams"]}
        video, audio = streams.get("video", {}), streams.get("audio", {})
        if (video.get("codec_name"), video.get("width"), video.get("height")) != \
                ("h264", 1080, 1920) or audio.get("codec_name") != "aac":
            fail(f"{name} has the streams {info['streams']}")
        if abs(float(info["format"]["duration"]) - 15) > 1:
            fail(f"{name} lasts {info['format']['duration']} s")
        with open(path, "rb") as f:
            digests.add(hashlib.sha256(f.read()).hexdigest())
    if len(digests) != 3:
        fail("the three clips are not three different parts of the video")
    print("clips:", clips)

    entries = app.library_entries()
    if len(entries) != 1 or TITLE not in entries[0] or "✨ 쇼츠 3개 × 15초" not in entries[0]:
        fail(f"the library shows {entries}")
    # The source copy lives in the private temporary folder only while the job runs.
    left = [os.path.join(d, n) for d, _, files in os.walk(env.env["TMPDIR"]) for n in files]
    print("temporary files after the job:", left)
    if any(n.endswith((".mp4", ".part", ".webm", ".mkv", ".ytdl")) for n in left):
        fail(f"the job left its source behind: {left}")
    print("e2e shorts road: passed")


road.run(body)
