"""How the program ends while a download runs, through the real window over a throttled loopback
server: 종료 in the tray's menu stops the engine and removes the job's partial file; without a
tray the close button minimises the window while the job runs, the job completes and the library
has it, and a close when idle ends the program; SIGTERM (a logout) during a section download, which
the engine hands to its own ffmpeg, leaves no tool process and no partial file, and the library
entry written just before it is there after a restart. Runs in a session bus of its own."""

import os
import signal

import dbus

import road
import tray_bus
from harness import (ended_how, expect_ended, fail, guards, process_tree, read_trace,
                     wait_until)
from road import LONG, Road

opts = road.options()
SLOW_TITLE = "천천히 받는 영상"


def downloading(app):
    items = app.queue_items()
    return items and "% · " in items[-1] and items[-1]


def expect_end(app):
    """From here on the program may end: no wait fails because it did."""
    if app.session.check_running in guards:
        guards.remove(app.session.check_running)


def ended(app, why):
    """Waits for the program and its WebKit processes to end, then for its driver; the exit
    code must be 0."""
    tree = process_tree(app.pid) + [app.session.wrapper]
    wait_until(lambda: ended_how(app.session.status), f"the program to end after {why}",
               timeout=60)
    expect_ended(app, tree, "exit 0", why)


def body(env, cleanups):
    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    save = env.path("home", "영상 저장")
    os.makedirs(save)
    slow = media.page("slow.html", SLOW_TITLE, media="slow/clip.mp4")
    bus = dbus.SessionBus()

    # 1. With a tray: 종료 mid-download.
    watcher = tray_bus.start_watcher(bus, env)
    cleanups.append(lambda: tray_bus.stop_watcher(bus, watcher))
    app = Road(opts, env, [f"--command-trace={env.path('trace-1')}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)
    app.look_up(slow, SLOW_TITLE)
    app.choose("MP4 영상", "480p")
    app.start_job()
    app.wait(lambda: downloading(app), "the job to show its download progress")
    app.wait(lambda: road.tools_running(env), "the engine to run")
    others = road.OtherWriters(save)
    app.wait(lambda: road.work_files(save), "the job's partial file in its work folder")
    expect_end(app)
    tray_bus.choose_in_menu(bus, "종료")
    ended(app, "종료")
    if road.tools_running(env):
        fail(f"종료 left tool processes: {road.tools_running(env)}")
    if road.files_in(save) != sorted(road.OtherWriters.NAMES):
        fail(f"종료 left {road.files_in(save)} in the save folder")
    others.check("종료")
    for name in road.OtherWriters.NAMES:
        os.remove(os.path.join(save, name))
    print("종료 mid-download: exit 0, no tool process, no partial file, the others' files whole")
    tray_bus.stop_watcher(bus, watcher)

    # 2. No tray: the close minimises while the job runs; the job completes.
    trace = env.path("trace-2")
    app = Road(opts, env, [f"--command-trace={trace}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.look_up(slow, SLOW_TITLE)
    app.choose("MP4 영상", "480p")
    app.start_job()
    app.wait(lambda: downloading(app), "the job to show its download progress")
    app.close_window()
    app.wait(lambda: "@minimise" in [w for _, w in read_trace(trace)],
             "the close button to minimise the window")
    if "@quit" in [w for _, w in read_trace(trace)]:
        fail("the close button began to end the program while a job ran")
    app.wait(lambda: "✓ 완료" in (app.queue_items() or [""])[-1], "the job to complete",
             timeout=LONG)
    names = road.files_in(save)
    if len(names) != 1 or not names[0].endswith(".mp4"):
        fail(f"the completed job left {names}")
    entries = app.library_entries()
    if len(entries) != 1 or SLOW_TITLE not in entries[0]:
        fail(f"the library shows {entries}")
    print("close without a tray while a job runs: minimised, the job completed")
    expect_end(app)
    app.close_window()
    ended(app, "a close without a tray when nothing runs")
    print("close without a tray when idle: exit 0")

    # 3. SIGTERM during a section download, just after a job that added a library entry.
    app = Road(opts, env, [f"--command-trace={env.path('trace-3')}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.look_up(media.url("info.html"))
    app.choose("MP3 음원")
    app.start_job()
    app.wait(lambda: "✓ 완료" in (app.queue_items() or [""])[-1], "the MP3 job to complete",
             timeout=LONG)
    app.wait(lambda: len(app.library_entries()) == 2, "the library to list the MP3 job")
    app.js("localStorage.setItem('adv', JSON.stringify({sectionEnabled: true, "
           "downloadSection: '00:00:01-00:00:09'}));")
    app.reload()
    app.main_screen()
    before = road.files_in(save)
    section_title = "구간만 받는 영상"
    app.look_up(media.page("section.html", section_title, media="slow/clip.mp4"), section_title)
    app.choose("MP4 영상", "480p")
    app.start_job()
    ffmpeg = app.wait(lambda: [p for p, cmd in road.tools_running(env) if "/ffmpeg " in cmd + " "],
                      "the engine's ffmpeg to download the section", timeout=LONG)
    print("the engine's ffmpeg:", ffmpeg)
    expect_end(app)
    os.kill(app.pid, signal.SIGTERM)
    ended(app, "SIGTERM")
    if road.tools_running(env):
        fail(f"SIGTERM left tool processes: {road.tools_running(env)}")
    if road.files_in(save) != before:
        fail(f"SIGTERM left {sorted(set(road.files_in(save)) - set(before))} in the save folder")
    print("SIGTERM mid-section: exit 0, no tool process, no partial file")

    app = Road(opts, env, [f"--command-trace={env.path('trace-4')}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    entries = app.library_entries()
    if len(entries) != 2 or "🎵 MP3" not in entries[0]:
        fail(f"after the restart the library shows {entries}")
    print("the library entry written before SIGTERM: kept across the restart")
    print("e2e program end: passed")


road.run(body)
