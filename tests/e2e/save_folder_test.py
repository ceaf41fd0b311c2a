"""The save folder through the real folder chooser: the page offers the Download folder at
first; "📁 저장위치" opens the desktop's chooser, a dialog window titled with the product's name;
Escape leaves the folder as it was, a folder typed into the chooser's location bar becomes the
save folder, and the choice survives a restart. The chooser is driven with real key presses
(xkeys, over XTEST).
Runs in a session bus of its own (dbus-run-session)."""

import os
import subprocess
import time

import road

from harness import fail, x_windows
from road import PRODUCT, Road

parser_opts = road.options()
XKEYS = parser_opts.xkeys


def dialogs(app):
    main = app.window()["id"]
    return [w for w in x_windows(parser_opts.xwin, app.pid) if w["viewable"] and w["id"] != main]


def open_chooser(app):
    app.click_button("📁 저장위치")
    found = app.wait(lambda: dialogs(app), "the folder chooser", timeout=120)
    if len(found) != 1:
        fail(f"expected one chooser window, found {found}")
    chooser = found[0]
    if chooser["title"] != PRODUCT or chooser["type"] != "_NET_WM_WINDOW_TYPE_DIALOG":
        fail(f"the chooser is titled {chooser['title']!r}, of the type {chooser['type']!r}")
    subprocess.run([XKEYS, "focus", str(chooser["id"])], check=True)
    return chooser


def keys(*combos):
    subprocess.run([XKEYS, "key", *combos], check=True)


def body(env, cleanups):
    road.link_system_tools(env)
    target = env.path("home", "내 영상", "다운로드 모음")
    os.makedirs(target)

    app = Road(parser_opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    # Without a folder of its own the page takes the Download folder ($HOME/Downloads here:
    # the private HOME has no user-dirs.dirs).
    default = os.path.join(env.env["HOME"], "Downloads")
    app.wait(lambda: app.field_value(road.SAVE_FIELD) == default, "the Download folder offered")

    chooser = open_chooser(app)
    subprocess.run([parser_opts.xwin, "shot", str(chooser["id"]),
                    os.path.join(parser_opts.out, "chooser.png")], check=True)
    keys("Escape")
    app.wait(lambda: not dialogs(app), "the chooser to close on Escape", timeout=60)
    if app.field_value(road.SAVE_FIELD) != default:
        fail("a cancelled chooser changed the save folder")

    # The location bar takes a typed path; a loaded machine may drop the first keys of a
    # window just shown, so the whole entry is typed again while the chooser stays open.
    open_chooser(app)
    for attempt in range(3):
        keys("ctrl+l", "ctrl+a")
        subprocess.run([XKEYS, "type", target + "/"], check=True)
        keys("Return")
        deadline = time.monotonic() + 30
        while dialogs(app) and time.monotonic() < deadline:
            time.sleep(0.2)
        if not dialogs(app):
            break
    else:
        fail("the chooser stayed open after the path was typed three times")
    app.wait(lambda: app.field_value(road.SAVE_FIELD) == target,
             "the save folder field to show the chosen folder")
    stored = app.js("return localStorage.getItem('outputDir');")
    if stored != target:
        fail(f"the page stored {stored!r}")
    app.shot("folder-chosen", show=".row")

    app.close()
    cleanups.remove(app.close)
    app = Road(parser_opts, env, road.dead_endpoints())
    cleanups.append(app.close)
    app.main_screen()
    app.wait(lambda: app.field_value(road.SAVE_FIELD) == target,
             "the chosen folder after a restart")
    print("e2e save folder: passed")


road.run(body)
