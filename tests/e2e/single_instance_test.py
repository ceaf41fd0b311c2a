"""One program per desktop session, through the real windows under a window manager (openbox), on
a session bus of the test's own with a tray of its own. Without a session bus to reach, the
program starts a window of its own, as it always did; the user then works in that window. While
the first copy's window is hidden to the tray, or minimised, a second start of the shipping
program ends with exit code 0 without a window of its own, and the first copy's window is shown
again and made the active one, taking the focus from the window the user last used (with the
launcher's startup id, when the second start had one). A download done in it joins the one done
before: after a restart the library holds both.

    single_instance_test.py --app AUTOMATION --program PROGRAM --xwin X --xkeys K --out O"""

import argparse
import json
import os
import signal
import subprocess
import time

import dbus

import road
import tray_bus
from harness import (NORMAL_WINDOW, PrivateEnv, evidence, fail, main_window, overall_limit,
                     process_tree, read_trace, run_checked, wait_ended, wait_until, x_windows)
from road import LONG, PRODUCT, VIDEO_TITLE, Road

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True, help="the automation build, the first copy")
parser.add_argument("--program", required=True, help="the shipping program, started again")
parser.add_argument("--xwin", required=True)
parser.add_argument("--xkeys", required=True)
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(870)  # inside CTest's TIMEOUT of 900 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)
if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
    fail("run under dbus-run-session")

LATER_TITLE = "두 번째 시작 뒤에 받은 영상"
LAUNCHER_ID = "kivo-e2e-panel/KivoDownloader/2-0-host"
starts = [0]


def work_area():
    try:
        return json.loads(run_checked([opts.xwin, "workarea", "0"]))
    except RuntimeError:
        return None


def later_starts(app):
    return sum(1 for _, w in read_trace(app.trace) if w == "@later-start")


def start_program(env, label, cleanups, extra_env=()):
    """The shipping program, as a user starts it again; its standard error is evidence."""
    stderr = evidence.path(label + ".stderr")
    evidence.add(f"{label}: standard error", stderr)
    with open(stderr, "w") as err:
        program = subprocess.Popen([opts.program], env=dict(env.env, **dict(extra_env)),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=err)
    cleanups.append(lambda: program.poll() is None and (program.kill(), program.wait()))
    return program


def second_start(env, cleanups, extra_env=()):
    """Starts the program again while the first copy runs; it must end with 0 and never show a
    window of its own."""
    starts[0] += 1
    label = f"second-start-{starts[0]}"
    began = time.monotonic()
    program = start_program(env, label, cleanups, extra_env)

    def ended():
        # GTK's hidden windows, which it makes for every start, are no window of its own.
        if any(w["viewable"] or w["type"] == NORMAL_WINDOW
               for w in x_windows(opts.xwin, program.pid)):
            fail(f"{label} made a window of its own")
        return program.poll() is not None
    wait_until(ended, f"{label} to end", timeout=120)
    if program.returncode != 0:
        fail(f"{label} ended with exit code {program.returncode}")
    print(f"{label}: exit 0 after {road.elapsed(began)}, no window of its own", flush=True)


def shown_and_active(app, area):
    """The window once it is mapped, the active one, and inside the work area with its frame
    (the window manager may first show it on its way back from the panel)."""
    window = main_window(opts.xwin, app.pid, PRODUCT)
    if not window or not window["viewable"] or not window["active"]:
        return None
    left, right, top, bottom = window["frame"]
    ax, ay, aw, ah = area
    inside = (ax <= window["x"] - left and ay <= window["y"] - top and
              window["x"] + window["width"] + right <= ax + aw and
              window["y"] + window["height"] + bottom <= ay + ah)
    return window if inside else None


def shown(program):
    window = main_window(opts.xwin, program.pid, PRODUCT)
    return window if window and window["viewable"] else None


def use(program):
    """A click into the program's window with the real mouse: it becomes the active window, the
    one the user used last."""
    window = wait_until(lambda: shown(program), "the window the user works in")
    subprocess.run([opts.xkeys, "click", str(window["id"]), str(window["width"] // 2), "8", "1"],
                   check=True, timeout=60)
    wait_until(lambda: (shown(program) or {}).get("active"),
               "the window the user clicked into to be the active one")


def hide_to_tray(app):
    app.close_window()


def minimise(app):
    run_checked([opts.xwin, "minimise", str(app.window()["id"])])


def download_mp3(app, link, title):
    app.look_up(link, title)
    app.choose("MP3 음원")
    app.start_job()
    app.wait(lambda: "✓ 완료" in (app.queue_items() or [""])[-1], f"the MP3 job of {title}",
             timeout=LONG)


def library_titles(app, count):
    """The library's entries, newest first, once it lists `count`."""
    def listed():
        entries = app.library_entries()
        return len(entries) == count and entries
    return app.wait(listed, f"the library to list {count} entries")


def body(env, cleanups):
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=open(evidence.path("openbox.log"), "w"))
    cleanups.append(lambda: (wm.terminate(), wm.wait()))
    evidence.add("openbox", evidence.path("openbox.log"))
    area = wait_until(work_area, "the window manager to give a work area")

    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    save = env.path("home", "영상 저장")
    os.makedirs(save)
    bus = dbus.SessionBus()
    watcher = tray_bus.start_watcher(bus, env)
    cleanups.append(lambda: tray_bus.stop_watcher(bus, watcher))

    trace = env.path("trace-1")
    app = Road(opts, env, [f"--command-trace={trace}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    app.use_save_folder(save)
    download_mp3(app, media.url("info.html"), VIDEO_TITLE)
    library_titles(app, 1)
    print("before the second start: one download in the library", flush=True)
    app.wait(lambda: "@tray-available" in [w for _, w in read_trace(trace)],
             "the program to see the tray")

    # No session bus to reach: a window of its own beside the copy on the test's bus, the one
    # the user goes on to work in.
    alone = PrivateEnv()
    cleanups.append(alone.close)
    alone.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/kivo-e2e"
    began = time.monotonic()
    other = start_program(alone, "without-a-bus", cleanups)
    wait_until(lambda: other.poll() is None and shown(other),
               "the start without a session bus to show its window")
    print(f"without a session bus: its own window after {road.elapsed(began)}", flush=True)

    # The window put away each way a user does, the user busy elsewhere, then the program
    # started again.
    cases = (
        ("hidden to the tray", hide_to_tray, ()),
        ("minimised", minimise, (("DESKTOP_STARTUP_ID", LAUNCHER_ID),)),
    )
    for name, put_away, launcher in cases:
        put_away(app)
        app.wait(lambda: not app.window()["viewable"], f"the window to be {name}")
        use(other)
        asked = later_starts(app)
        second_start(env, cleanups, launcher)
        window = app.wait(lambda: shown_and_active(app, area),
                          f"the window {name} to be shown again as the active one")
        if later_starts(app) != asked + 1:
            fail(f"one start asked the first copy {later_starts(app) - asked} times")
        if launcher and window["startup_id"] != LAUNCHER_ID:
            fail(f"the window answers the launch {window['startup_id']!r}, not {LAUNCHER_ID!r}")
        app.shot("shown-again-" + name.replace(" ", "-"))
        print(f"{name}: shown again and active" + (", with the launcher's id" if launcher else ""),
              flush=True)

    tree = process_tree(other.pid)
    other.send_signal(signal.SIGTERM)
    wait_until(lambda: other.poll() is not None, "the start without a session bus to end")
    wait_ended(tree, "its WebKit processes")
    if other.returncode != 0:
        fail(f"SIGTERM ended the start without a session bus with {other.returncode}")

    later = media.page("later.html", LATER_TITLE)
    download_mp3(app, later, LATER_TITLE)
    library_titles(app, 2)
    app.close()

    app = Road(opts, env, [f"--command-trace={env.path('trace-2')}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()
    entries = library_titles(app, 2)
    if LATER_TITLE not in entries[0] or VIDEO_TITLE not in entries[1]:
        fail(f"after the restart the library shows {entries}")
    print("after a restart: both downloads in the library", flush=True)
    print("e2e single instance: passed")


road.run(body)
