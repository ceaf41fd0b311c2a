"""The real application under Xvfb, driven through WebKitWebDriver: the window, its windows named
for the product, the page reaching the back end, the navigation lock, a notification reaching the
desktop's server and local storage surviving a restart. Runs in a session bus of its own
(dbus-run-session)."""

import argparse
import json
import os
import subprocess
import sys

from harness import (PrivateEnv, WebDriver, end_limit, end_session, evidence, fail,
                     main_window, overall_limit, read_trace, reported, trace_text, wait_until,
                     x_windows)

PRODUCT = "Kivo 유튜브 다운로더"
# Texts that hold for the checking screen, the first-run screen and the main screen (the
# header's product name).
SCREEN_TEXTS = (PRODUCT, "확인 중...", "처음 실행이네요")

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--xwin", required=True)
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)

env = PrivateEnv()
# Links handed to the desktop's opener are recorded instead of opened.
opened = env.path("opened.txt")
fakebin = env.path("bin")
os.makedirs(fakebin)
with open(os.path.join(fakebin, "xdg-open"), "w") as f:
    f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened}"\n')
os.chmod(os.path.join(fakebin, "xdg-open"), 0o755)
env.env["PATH"] = fakebin + os.pathsep + env.env["PATH"]

trace = env.path("trace")
evidence.add(f"command trace ({trace})", lambda: trace_text(trace))
started = []
if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
    ready, notified = env.path("notifications-ready"), env.path("notifications.log")
    started.append(subprocess.Popen([sys.executable, os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "fake_notifications.py"), ready, notified]))
    wait_until(lambda: os.path.exists(ready), "the notification server")
else:
    notified = None
driver = None


def start():
    global driver
    driver = WebDriver(env.env)
    session = driver.session(opts.app, ["--automation", f"--command-trace={trace}"],
                             window=(opts.xwin, PRODUCT))
    return session, session.pid


def wait_for_page(session):
    last = [""]

    def shown():
        last[0] = session.page_text()
        return "▼" in last[0] and any(t in last[0] for t in SCREEN_TEXTS) and last[0]
    try:
        return wait_until(shown, "the page's first screen")
    except SystemExit:
        print("last page text:", repr(last[0]), "address:", session.call("GET", "/url"),
              file=sys.stderr)
        raise


def raw_call(session, command, args):
    """The page's wire form of a call, as bridge.js sends it; returns the reply message."""
    return json.loads(session.execute_async(
        "const [done, command, args] = [arguments[2], arguments[0], arguments[1]];"
        "const id = 1e6 + Math.floor(Math.random() * 1e6);"
        "const prev = window.__kivoBridge.receive;"
        "window.__kivoBridge.receive = (t) => {"
        "  prev(t);"
        "  if (JSON.parse(t).id === id) { window.__kivoBridge.receive = prev; done(t); }"
        "};"
        "window.webkit.messageHandlers.kivo.postMessage(JSON.stringify({id, cmd: command, args}));",
        command, args))


def opened_links():
    try:
        with open(opened) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


try:
    session, pid = start()
    text = wait_for_page(session)
    print("page text:", text.replace("\n", " | "))
    wait_until(lambda: any(w == "check_binaries_ready" for _, w in read_trace(trace)),
               "the page's check_binaries_ready to reach the back end")

    window = wait_until(lambda: main_window(opts.xwin, pid, PRODUCT), "the window " + PRODUCT)
    if (window["width"], window["height"]) != (760, 920):
        fail(f"window is {window['width']}x{window['height']}, not 760x920")
    if (window["min_width"], window["min_height"]) != (640, 720):
        fail(f"minimum size is {window['min_width']}x{window['min_height']}, not 640x720")
    if not window["viewable"]:
        fail("window is not shown")
    # The windows GTK makes for itself without a title of their own (the client leader among
    # them) take the program's name: the product's, never the executable's.
    titles = sorted({w["title"] for w in x_windows(opts.xwin, pid)})
    if titles != [PRODUCT]:
        fail(f"the program's windows are titled {titles}")
    rect = session.call("GET", "/window/rect")
    if (rect["width"], rect["height"]) != (760, 920):
        fail(f"WebDriver sees the window as {rect}")
    shot = os.path.join(opts.out, "app.png")
    subprocess.run([opts.xwin, "shot", str(window["id"]), shot], check=True)
    print("screenshot:", shot)

    # Navigation lock: the page stays, and only opener-worthy link clicks leave the app.
    session.execute("""
        for (const [id, href, target] of arguments[0]) {
          const a = document.createElement('a');
          a.id = id; a.href = href; a.textContent = id;
          if (target) a.target = target;
          a.style = 'display:block;position:fixed;left:10px;top:' + (10 + 30 * document.querySelectorAll('a[id^=e2e]').length) + 'px;z-index:99999;background:#fff';
          document.body.appendChild(a);
        }""", [["e2e-blank", "https://example.invalid/a", "_blank"],
               ["e2e-mail", "mailto:someone@example.invalid", "_blank"],
               ["e2e-plain", "https://example.invalid/plain", None],
               ["e2e-file", "file:///etc/passwd", "_blank"],
               ["e2e-ftp", "ftp://example.invalid/x", "_blank"]])
    for link in ("e2e-plain", "e2e-file", "e2e-ftp", "e2e-blank", "e2e-mail"):
        element = session.call("POST", "/element", {"using": "css selector", "value": "#" + link})
        session.call("POST", f"/element/{list(element.values())[0]}/click", {})
    wait_until(lambda: len(opened_links()) >= 2, "the opener to be started for the two links")
    session.execute("location.href = 'file:///etc/passwd';")
    session.execute("window.open('https://example.invalid/popup');")
    session.execute("location.assign('https://example.invalid/redirect');")
    # The bridge answers the page after those attempts, so each has been decided by then.
    refused = raw_call(session, "plugin:window|close", {})
    if refused.get("err") != "Command plugin:window|close not allowed by ACL":
        fail(f"plugin:window|close answered {refused}")
    url = session.call("GET", "/url")
    if url != "app://localhost/index.html":
        fail(f"the view left the page: {url}")
    handles = session.call("GET", "/window/handles")
    if len(handles) != 1:
        fail(f"a second window was opened: {handles}")
    links = sorted(opened_links())  # each opener runs on its own: any order
    if links != ["https://example.invalid/a", "mailto:someone@example.invalid"]:
        fail(f"the opener was given {links}")
    print("navigation lock: ok, opener given", links)

    if notified:
        answer = raw_call(session, "plugin:notification|notify",
                          {"options": {"title": "다운로드 완료", "body": "영상.mp4"}})
        if answer != {"kind": "reply", "id": answer.get("id"), "ok": None}:
            fail(f"notify answered {answer}")
        with open(notified, encoding="utf-8") as f:
            shown = [json.loads(line) for line in f]
        if [(n["app"], n["summary"], n["body"]) for n in shown] != [
                (PRODUCT, "다운로드 완료", "영상.mp4")]:
            fail(f"the notification server was given {shown}")
        print("notification:", shown[0])

    # Local storage survives a restart (the session's end closes the view and ends the app). The
    # restart waits for the first instance, its WebKit processes and its driver to end.
    session.execute("localStorage.setItem('e2eProbe', 'kept');")
    end_session(session)
    driver.close()
    session, pid = start()
    wait_for_page(session)
    kept = session.execute("return localStorage.getItem('e2eProbe');")
    if kept != "kept":
        fail(f"local storage lost across a restart: {kept!r}")
    print("local storage: kept across a restart")
    session.delete()
    print("e2e: passed")
except BaseException as e:
    reported(e)
    raise
finally:
    end_limit()
    if driver:
        driver.close()
    for process in started:
        process.terminate()
        process.wait()
    env.close()
