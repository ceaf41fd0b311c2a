"""The window on a screen with less room than its configured size, in the Korean locale, under a
window manager (openbox) that frames it: with a panel that reserves a strip of the screen, or at
twice the scale. The whole window, its title bar included, lies inside the work area, and the
start button at the bottom of the page can be scrolled into view and clicked.

    window_fit_test.py --app A --xwin X --xkeys K --out O [--panel HEIGHT] [--scale N]"""

import argparse
import json
import os
import subprocess
import time

import road
from harness import evidence, fail, korean_locale, overall_limit, run_checked, wait_until
from road import Road

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--xwin", required=True)
parser.add_argument("--xkeys", required=True)
parser.add_argument("--out", required=True)
parser.add_argument("--panel", type=int, default=0)
parser.add_argument("--scale", type=int, default=1)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)


def work_area():
    try:
        return json.loads(run_checked([opts.xwin, "workarea", "0"]))
    except RuntimeError:
        return None


def body(env, cleanups):
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=open(evidence.path("openbox.log"), "w"))
    cleanups.append(lambda: (wm.terminate(), wm.wait()))
    evidence.add("openbox", evidence.path("openbox.log"))
    full = wait_until(work_area, "the window manager to give a work area")
    if opts.panel:
        panel = subprocess.Popen([opts.xwin, "panel", str(opts.panel)], stdout=subprocess.DEVNULL)
        cleanups.append(lambda: (panel.terminate(), panel.wait()))
        wait_until(lambda: (work_area() or full)[3] == full[3] - opts.panel,
                   f"the panel to take {opts.panel} pixels off the work area")
    area = work_area()
    print("work area:", area)

    road.link_system_tools(env)
    media = road.Media(env)
    cleanups.append(media.close)
    save = env.path("home", "영상 저장")
    os.makedirs(save)
    env.env.update(korean_locale(env))
    if opts.scale != 1:
        env.env["GDK_SCALE"] = str(opts.scale)
    trace = env.path("trace")
    app = Road(opts, env, [f"--command-trace={trace}", *road.dead_endpoints()])
    cleanups.append(app.close)
    app.main_screen()

    # The frame's edges, as the window manager placed and sized it.
    def placed():
        w = app.window()
        left, right, top, bottom = w["frame"]
        if top == 0:
            return None  # not framed yet
        return w, (w["x"] - left, w["y"] - top, w["width"] + left + right,
                   w["height"] + top + bottom)
    window, frame = app.wait(placed, "the window manager to frame the window")
    ax, ay, aw, ah = area

    def inside():
        _, (x, y, width, height) = placed()
        return ax <= x and ay <= y and x + width <= ax + aw and y + height <= ay + ah
    deadline = time.monotonic() + 30
    while not inside():
        if time.monotonic() > deadline:
            fail(f"the framed window {placed()} does not lie inside the work area {area}")
        time.sleep(0.2)
    window, frame = placed()
    print("window:", {k: window[k] for k in ("width", "height", "min_width", "min_height")},
          "frame on the screen:", frame)
    if window["min_width"] > aw or window["min_height"] > ah:
        fail(f"the window cannot be made as small as the work area: {window}")
    app.shot("fitted")

    # The start button, at the bottom of the page, scrolled into view and clicked with the mouse.
    app.use_save_folder(save)
    app.look_up(media.url("info.html"))
    app.choose("MP4 영상", "480p")
    app.wait(lambda: app.js("const b = document.querySelector('.start-button');"
                            "return b && !b.disabled;"), "the start button to be enabled")
    app.js("document.querySelector('.start-button').scrollIntoView({block: 'center'});")
    x, y, visible = app.js(
        "const r = document.querySelector('.start-button').getBoundingClientRect();"
        "const s = window.devicePixelRatio;"
        "return [Math.round((r.x + r.width / 2) * s), Math.round((r.y + r.height / 2) * s),"
        "        r.top >= 0 && r.bottom <= window.innerHeight + 0.5];")
    if not visible:
        fail("the start button cannot be scrolled wholly into view")
    app.shot("start-button")
    target = str(app.window()["id"])
    subprocess.run([opts.xkeys, "focus", target], check=True, timeout=60)
    subprocess.run([opts.xkeys, "click", target, str(x), str(y), "1"], check=True, timeout=60)
    app.wait(lambda: app.queue_items(), "the click to start a job")
    print("the start button: scrolled into view and clicked")
    print("e2e window fit: passed")


road.run(body)
