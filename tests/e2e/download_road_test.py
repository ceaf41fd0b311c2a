"""The download road through the real window: with the system's tools in the tool folder, a
link typed into the link field shows its video card; an MP3 job and an MP4 720p job run through
the queue to completion, their files in the save folder are what ffprobe expects and the library
lists them; a rate-limited job cancelled through the queue's button and the program's own
confirmation shows "사용자가 취소함", leaves no engine process and no partial file of its own, and
spares a file of the user's with a partial file's name and the files others write meanwhile. Runs in a session bus of its own (dbus-run-session)."""

import os
import time

import road
from harness import fail, read_trace
from road import LONG, VIDEO_TITLE, Road

CANCEL_QUESTION = "진행 중인 다운로드를 취소하시겠습니까?\n받던 임시 파일은 자동 정리됩니다."
RATE_FIELD = "//input[@placeholder='예: 5']"

opts = road.options()


def engine_processes(app):
    return [(pid, cmd) for pid, cmd in road.descendants(app.pid)
            if road.is_tool(cmd, "yt-dlp") or road.is_tool(cmd, "ffmpeg")]


def body(env, cleanups):
    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    notes = road.Notifications(env)
    cleanups.append(notes.close)
    opener = road.Opener(env)
    # A save folder whose name has Korean text and a space, as a user's would.
    save = env.path("home", "영상 저장")
    os.makedirs(save)
    trace = env.path("trace")
    link = media.url("info.html")

    app = Road(opts, env, [f"--command-trace={trace}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)
    app.shot("main-screen")

    # 1. MP3, then MP4 720p queued behind it.
    app.look_up(link)
    app.wait(lambda: app.thumbnails_shown(".preview img.thumb"), "the card's thumbnail")
    app.shot("video-card")
    text = app.text()
    for shown in ("키보 채널", "0:10", "📑 챕터 2개"):
        if shown not in text:
            fail(f"the video card lacks {shown!r}: {text!r}")
    app.choose("MP3 음원")
    app.start_job()
    app.wait(lambda: app.field_value(road.LINK_FIELD) == "", "the link field to be cleared")
    app.look_up(link)
    app.choose("MP4 영상", "720p")
    app.start_job()
    app.wait(lambda: len(app.queue_items()) == 2, "two jobs in the queue")
    app.shot("queue-running")

    def both_done():
        items = app.queue_items()
        for item in items:
            if "⚠ 실패" in item:
                fail("a job failed: " + item.replace("\n", " | "))
        return len(items) == 2 and all("✓ 완료" in item for item in items)
    app.wait(both_done, "both jobs to complete", timeout=LONG)
    app.wait_text("✓ 2개 완료", "the queue's footer")
    labels = [item.split("\n") for item in app.queue_items()]
    if not ("🎵 MP3" in labels[0] and "🎬 MP4 720p" in labels[1]):
        fail(f"queue items in the wrong order or labels: {labels}")
    app.wait(lambda: app.thumbnails_shown(".queue-card img.qthumb"), "the queue's thumbnails")
    app.shot("queue-completed", show=".queue-card")

    # The files: ffprobe's view.
    names = road.files_in(save)
    mp3 = [n for n in names if n.endswith(".mp3")]
    mp4 = [n for n in names if n.endswith(".mp4")]
    if len(mp3) != 1 or len(mp4) != 1 or len(names) != 2:
        fail(f"the save folder holds {names}")
    if not mp3[0].startswith("테스트 영상") or not mp4[0].startswith("테스트 영상"):
        fail(f"the files are not named for the video: {names}")
    audio = road.probe(os.path.join(save, mp3[0]))
    codecs = [s["codec_name"] for s in audio["streams"] if s["codec_type"] == "audio"]
    if codecs != ["mp3"] or abs(float(audio["format"]["duration"]) - 10) > 0.5:
        fail(f"the MP3 is {codecs}, {audio['format'].get('duration')} s")
    video = road.probe(os.path.join(save, mp4[0]))
    streams = {s["codec_type"]: s for s in video["streams"]}
    if streams.get("video", {}).get("codec_name") != "h264" or \
            streams["video"].get("height") != 720 or \
            streams.get("audio", {}).get("codec_name") != "aac":
        fail(f"the MP4 has the streams {video['streams']}")
    if abs(float(video["format"]["duration"]) - 10) > 0.5:
        fail(f"the MP4 lasts {video['format']['duration']} s")
    print("files:", names)

    # The library lists both, newest first, and keeps them in storage.
    entries = app.library_entries()
    if len(entries) != 2 or not all(VIDEO_TITLE in e and "방금" in e for e in entries) or \
            "🎬 MP4 720p" not in entries[0] or "🎵 MP3" not in entries[1]:
        fail(f"the library shows {entries}")
    stored = app.js("return JSON.parse(localStorage.getItem('library'))")
    if [e["formatLabel"] for e in stored] != ["🎬 MP4 720p", "🎵 MP3"] or \
            any(e["outputDir"] != save for e in stored):
        fail(f"the stored library is {stored}")
    app.wait(lambda: app.thumbnails_shown(".library-card img.qthumb"),
             "the library's thumbnails")
    app.shot("library", show=".library-card")
    done = [n for n in notes.shown() if n["summary"] == "다운로드 완료"]
    if [n["body"] for n in done] != [VIDEO_TITLE, VIDEO_TITLE]:
        fail(f"the desktop was notified of {notes.shown()}")
    print("library and notifications: ok")
    # A finished job's folder button hands the save folder to the desktop's opener.
    app.click("//div[contains(@class, 'queue-card')]//button[@title='폴더 열기']",
              "the folder button of the first job")
    app.wait(lambda: opener.opened() == [save], "the opener to be handed the save folder")

    # 2. A rate-limited job, cancelled through the queue's button: another video, whose file
    # is not in the folder yet (the engine would take an existing file as already done).
    app.click_button("고급 설정")
    app.type_into(RATE_FIELD, "0.005")
    app.wait_text("1개 활성", "the advanced card's count of active options")
    slow_title = "천천히 받는 영상"
    app.look_up(media.page("slow.html", slow_title, media="clip.mp4"), slow_title)
    app.choose("MP4 영상", "480p")
    # A file of the user's under a partial file's name, which the cancel's clean-up must spare.
    users_part = "예전에 받다 만 영상.mp4.part"
    with open(os.path.join(save, users_part), "w") as f:
        f.write("the user's")
    app.start_job()

    def downloading():
        items = app.queue_items()
        return len(items) == 3 and "% · " in items[2] and items[2]
    app.wait(downloading, "the third job to show its download progress")
    others = road.OtherWriters(save)
    engines = app.wait(lambda: [p for p, cmd in engine_processes(app) if road.is_tool(cmd, "yt-dlp")],
                       "the engine process of the running job")
    engine = engines[0]
    group = road.proc_stat(engine)[2]
    app.shot("cancel-downloading", show=".queue-card .queue-item:nth-child(3)")
    # The program's own confirmation, answered on the keyboard: Enter confirms.
    asked = len(app.dialogs_shown())
    app.x_click("button[title='다운로드 취소']", "the cancel button")
    app.answer_dialog(asked, CANCEL_QUESTION, "Return")
    cancelled_at = time.monotonic()
    app.wait(lambda: "사용자가 취소함" in (app.queue_items() + [""])[2],
             "the cancelled job to show 사용자가 취소함", timeout=120)
    item = app.queue_items()[2]
    if "⚠ 실패" not in item:
        fail(f"the cancelled job reads {item!r}")
    app.wait(lambda: not road.group_alive(group) and not engine_processes(app),
             "the engine and its helpers to end", timeout=60)
    print(f"cancel: job failed as cancelled, engine gone {road.elapsed(cancelled_at)} after")
    if "cancel_download" not in [w for _, w in read_trace(trace)]:
        fail("cancel_download never reached the back end")
    app.shot("cancelled", show=".queue-card .queue-item:nth-child(3)")
    # No partial file of the cancelled job is left; the user's files are all there.
    names = road.files_in(save)
    if names != sorted(mp3 + mp4 + [users_part] + road.OtherWriters.NAMES):
        fail(f"after the cancel the save folder holds {names}")
    others.check("the cancel")
    with open(os.path.join(save, users_part)) as f:
        if f.read() != "the user's":
            fail(f"the cancel changed the user's {users_part}")
    print("e2e download road: passed")


road.run(body)
