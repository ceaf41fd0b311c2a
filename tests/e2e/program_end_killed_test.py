"""The program killed outright, as the out-of-memory killer or a crash ends it, while its tools
run, through the real window over a throttled loopback server: SIGKILL during the download of a
time section, whose engine runs its own ffmpeg, and during a shorts render, whose ffmpeg the
program runs itself. 3 s after the window process has died no engine or ffmpeg of that program,
nor any process carrying its run's token, is left, and its keeper has gone; the next start shows
the main screen and removes the work folder and the shorts source copy the killed run left. Runs in a session bus of its own."""

import os
import select
import signal
import subprocess
import time

import road
from harness import (children_of, expect_ended, fail, guards, process_alive, process_tree,
                     wait_until)
from road import LONG, Road

opts = road.options()
TOKEN_PREFIX = "KIVO_TOOL_SESSION="
# The bound the keeper is held to, counted from the moment the window process is seen dead.
SWEPT_WITHIN = 3.0


def environment(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return [e.decode(errors="replace") for e in f.read().split(b"\0") if e]
    except OSError:
        return []


def token_of(pid):
    return next((e for e in environment(pid) if e.startswith(TOKEN_PREFIX)), None)


def carrying(token):
    """The live processes, of whatever name, that carry the run's token."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and process_alive(int(entry)) and token in environment(int(entry)):
            found.append((int(entry), " ".join(road.cmdline(int(entry)))[:120]))
    return found


def keeper_of(app):
    for pid in children_of(app.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "kivo-keeper":
                    return pid
        except OSError:
            pass
    fail(f"the program {app.pid} has no keeper among its children")


def ended(pidfd):
    """Whether the process of the pidfd has ended: unlike its id, which may name another
    process once it has been reaped, the pidfd names it alone."""
    poll = select.poll()
    poll.register(pidfd, select.POLLIN)
    return bool(poll.poll(0))


def kill_mid_work(app, env, what):
    """SIGKILLs the window process while its tools do `what`; then checks that they, and all
    they started, are gone within the bound, and that the keeper is gone too."""
    tools = road.tools_running(env)
    if not tools:
        fail(f"no tool runs any more for the kill during {what}")
    tokens = {pid: token_of(pid) for pid, _ in tools}
    token = next(iter(tokens.values()))
    if token is None or set(tokens.values()) != {token}:
        fail(f"the tools of one run carry the tokens {tokens}: {tools}")
    keeper = os.pidfd_open(keeper_of(app))
    window = os.pidfd_open(app.pid)
    tree = process_tree(app.pid) + [app.session.wrapper]
    if app.session.check_running in guards:
        guards.remove(app.session.check_running)
    signal.pidfd_send_signal(window, signal.SIGKILL)
    wait_until(lambda: ended(window), "the window process to die", timeout=60)
    died = time.monotonic()
    left = []
    while time.monotonic() - died < SWEPT_WITHIN:
        left = sorted(dict(road.tools_running(env) + carrying(token)).items())
        if not left:
            break
        time.sleep(0.05)
    if left:
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)  # not to run on past the test
            except ProcessLookupError:
                pass
        fail(f"{SWEPT_WITHIN:.0f} s after SIGKILL during {what} these are left: {left}")
    print(f"SIGKILL during {what}: {len(tools)} tool processes gone "
          f"{time.monotonic() - died:.2f} s after the window process died")
    wait_until(lambda: ended(keeper), "the keeper to leave once its sweep is done")
    os.close(keeper)
    os.close(window)
    expect_ended(app, tree, "killed by SIGKILL", f"SIGKILL during {what}")


def left_of_the_work(env, save):
    """What a run leaves of its work: its jobs' work folders in the save folder, the shorts
    source copies in its private temporary folder."""
    temp = os.path.join(env.env.get("TMPDIR", "/tmp"), f"kivo-{os.getuid()}")
    return ([n for n in road.files_in(save) if n.startswith(road.WORK_PREFIX)] +
            [n for n in road.files_in(temp) if n.startswith("kivoshorts_src_")])


def next_start(env, cleanups, what, save, left):
    """The next start after the program was killed during `what`: it reaches its main screen
    and removes what the killed run left of its work (`left` names what must have been left)."""
    before = left_of_the_work(env, save)
    for prefix in left:
        if not any(n.startswith(prefix) for n in before):
            fail(f"the run killed during {what} left no {prefix}…: {before}")
    app = Road(opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    app.wait(lambda: not left_of_the_work(env, save),
             f"the next start to remove what the run killed during {what} left: {before}")
    print(f"the next start after SIGKILL during {what}: the main screen, {before} removed")
    app.close()


def section_download(env, cleanups, media, save):
    app = Road(opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    app.js("localStorage.setItem('adv', JSON.stringify({sectionEnabled: true, "
           "downloadSection: '00:00:01-00:00:09'}));")
    app.use_save_folder(save)
    title = "구간만 받는 영상"
    app.look_up(media.page("section.html", title, media="slow/clip.mp4"), title)
    app.choose("MP4 영상", "480p")
    app.start_job()

    def engines_ffmpeg():
        tools = road.tools_running(env)
        engines = [p for p, cmd in tools if road.is_tool(cmd.split(), "yt-dlp")]
        return [p for p, cmd in tools
                if "/ffmpeg " in cmd + " " and (road.proc_stat(p) or (0, 0))[1] in engines]
    ffmpeg = app.wait(engines_ffmpeg, "the engine's own ffmpeg to download the section",
                      timeout=LONG)
    print("the engine's ffmpeg:", ffmpeg)
    kill_mid_work(app, env, "a section download")
    next_start(env, cleanups, "a section download", save, [road.WORK_PREFIX])


def shorts_render(env, cleanups, media, save):
    # One clip of a minute from a longer video: its render lasts long enough to be caught.
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=90",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=90",
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "35", "-pix_fmt",
                    "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "64k", "-shortest",
                    "-movflags", "+faststart", os.path.join(media.root, "long.mp4")],
                   check=True)
    title = "쇼츠 원본: 긴 영상"
    link = media.page("long.html", title, media="long.mp4", seconds=90)
    app = Road(opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)
    app.look_up(link, title)
    app.choose("쇼츠 자동")
    app.wait_text("쇼츠 설정", "the shorts card")
    app.choose("1개", "60초", "블러 패딩")
    app.start_job()

    def rendering():
        return [p for p, _ in road.tools_running(env)
                if road.is_tool(road.cmdline(p), "ffmpeg") and "-filter_complex" in road.cmdline(p)]
    ffmpeg = app.wait(rendering, "the shorts ffmpeg to render the clip", timeout=LONG)
    print("the shorts ffmpeg:", ffmpeg)
    kill_mid_work(app, env, "a shorts render")
    next_start(env, cleanups, "a shorts render", save, [road.WORK_PREFIX, "kivoshorts_src_"])


def body(env, cleanups):
    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    save = env.path("home", "영상 저장")
    os.makedirs(save)
    section_download(env, cleanups, media, save)
    shorts_render(env, cleanups, media, save)
    print("e2e program killed: passed")


road.run(body)
