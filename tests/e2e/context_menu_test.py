"""The web view's own menu and keys in the real window, with real X input (XTEST): a right-click
on the page shows no menu (the view's Back, Forward, Stop and Reload would empty the queue while
the back end goes on downloading), a right-click in the link field shows only its editing
entries, and no key combination or mouse button reloads the page or moves in its history. The
field's menu and a select's list, which the toolkit draws, are dark like the page."""

import argparse
import os
import subprocess

from harness import (PrivateEnv, WebDriver, end_limit, evidence, fail, main_window,
                     overall_limit, read_trace, reported, trace_text, wait_until, x_windows)
from road import ELEMENT, link_system_tools
from screen import DARK_LIMIT, Picture

PRODUCT = "Kivo 유튜브 다운로더"
ADVANCED = "//button[contains(normalize-space(.), '고급 설정')]"
# What a text field's menu may hold: its editing entries.
EDITING = {"cut", "copy", "paste", "paste-as-plain-text", "delete", "select-all",
           "spelling-guess", "no-guesses-found", "ignore-spelling", "learn-spelling",
           "input-methods", "unicode", "insert-emoji"}
# Tried on the page; none may reload it or move in its history.
KEYS = ["F5", "ctrl+r", "ctrl+shift+r", "shift+F5", "ctrl+F5", "alt+Left", "alt+Right",
        "BackSpace", "alt+Home", "XF86Reload", "XF86Back", "XF86Forward"]

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--xwin", required=True)
parser.add_argument("--xkeys", required=True)
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)

env = PrivateEnv()
link_system_tools(env)  # the main screen, with its link field
trace = env.path("trace")
evidence.add(f"command trace ({trace})", lambda: trace_text(trace))
driver = None


def xkeys(*args):
    subprocess.run([opts.xkeys, *args], check=True)


def popups(pid, main_id):
    """The process's other top-level windows on screen: the web view's menu is one (GTK maps a
    10x10 helper window beside it, which is left out)."""
    return [w for w in x_windows(opts.xwin, pid) if w["viewable"] and w["id"] != main_id
            and w["width"] > 20 and w["height"] > 20]


def menu_entries():
    return [what for _, what in read_trace(trace) if what.startswith("@context-menu")]


def centre_of(session, selector):
    r = session.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                        "return [Math.round(r.x + Math.min(40, r.width / 2)),"
                        "        Math.round(r.y + r.height / 2)];", selector)
    return str(r[0]), str(r[1])


try:
    driver = WebDriver(env.env)
    session = driver.session(opts.app, ["--automation", f"--command-trace={trace}"],
                             window=(opts.xwin, PRODUCT))
    pid = session.pid
    wait_until(lambda: "동영상 주소" in session.page_text(), "the main screen")
    window = wait_until(lambda: main_window(opts.xwin, pid, PRODUCT), "the window")
    wid = str(window["id"])
    xkeys("focus", wid)

    # A right-click on the page's heading: the view decides, and shows nothing.
    xkeys("click", wid, *centre_of(session, ".header h1"), "3")
    wait_until(lambda: menu_entries(), "the view to decide on its menu")
    if menu_entries() != ["@context-menu none"]:
        fail(f"a right-click on the page offered {menu_entries()}")

    # A right-click in the link field: its editing entries, in a menu on screen.
    xkeys("click", wid, *centre_of(session, ".url-input"), "3")
    wait_until(lambda: len(menu_entries()) == 2, "the view to decide on the field's menu")
    shown = menu_entries()[1].split()[1:]
    if not shown or not set(shown) <= EDITING or not {"paste", "select-all"} <= set(shown):
        fail(f"the link field's menu holds {shown}")
    menu = wait_until(lambda: popups(pid, window["id"]), "the field's menu on screen")
    if len(menu) != 1:  # a menu for the first right-click would still be open
        fail(f"menus on screen: {menu}")
    # Dark like the page, as the toolkit's dark variant draws it (GTK maps the menu's window a
    # moment before it draws into it: the picture is read until it shows the menu's lines).
    shot = os.path.join(opts.out, "field-menu.png")

    def dark_menu():
        subprocess.run([opts.xwin, "shot", str(menu[0]["id"]), shot], check=True)
        picture = Picture(shot)
        lines = picture.text_rows(threshold=100, light_ink=True)
        return lines and picture.brightness() < DARK_LIMIT and picture.brightness()
    brightness = wait_until(dark_menu, f"the field's menu to be drawn dark ({shot})", timeout=10)
    print("link field menu:", " ".join(shown), f"(brightness {brightness:.0f})")
    xkeys("key", "Escape")
    wait_until(lambda: not popups(pid, window["id"]), "the menu to close")

    # The entries under the program's labels still do their work: "모두 선택", then
    # "잘라내기", empty the field. Each entry is clicked on its line of the menu as shown.
    field = session.call("POST", "/element", {"using": "css selector",
                                              "value": ".url-input"})[ELEMENT]
    session.call("POST", f"/element/{field}/value", {"text": "kivo 주소"})

    def choose(entry):
        asked = len(menu_entries())
        xkeys("click", wid, *centre_of(session, ".url-input"), "3")
        wait_until(lambda: len(menu_entries()) > asked, "the view to decide on the field's menu")
        names = menu_entries()[-1].split()[1:]
        menu = wait_until(lambda: popups(pid, window["id"]), "the field's menu on screen")[0]
        path = os.path.join(opts.out, f"field-menu-{entry}.png")
        if entry not in names:
            fail(f"the field's menu holds {names}, without {entry}")

        def drawn():
            subprocess.run([opts.xwin, "shot", str(menu["id"]), path], check=True)
            rows = Picture(path).text_rows(threshold=100, light_ink=True)
            return rows if len(rows) == len(names) else None
        # The menu's window is on screen a moment before GTK has drawn into it.
        lines = wait_until(drawn, f"the menu to show a line for each of its entries {names} "
                           f"({path})", timeout=10)
        top, bottom = lines[names.index(entry)]
        xkeys("click", str(menu["id"]), "40", str((top + bottom) // 2), "1")
        wait_until(lambda: not popups(pid, window["id"]), "the menu to close")
    choose("select-all")
    choose("cut")
    wait_until(lambda: session.call("GET", f"/element/{field}/property/value") == "",
               "모두 선택 and 잘라내기 to empty the link field")

    # A select's list (the cookie browsers of the advanced card), drawn by the toolkit.
    advanced = session.call("POST", "/element", {"using": "xpath", "value": ADVANCED})[ELEMENT]
    session.call("POST", f"/element/{advanced}/click", {})
    wait_until(lambda: session.execute("return !!document.querySelector('select');"),
               "the advanced card's select")
    session.execute("document.querySelector('select').scrollIntoView({block: 'center'});")
    xkeys("click", wid, *centre_of(session, "select"), "1")
    listing = wait_until(lambda: popups(pid, window["id"]), "the select's list on screen")[0]
    shot = os.path.join(opts.out, "select-list.png")

    def dark_list():
        subprocess.run([opts.xwin, "shot", str(listing["id"]), shot], check=True)
        picture = Picture(shot)
        lines = picture.text_rows(threshold=100, light_ink=True)
        return len(lines) > 1 and picture.brightness() < DARK_LIMIT and picture.brightness()
    brightness = wait_until(dark_list, f"the select's list to be drawn dark ({shot})", timeout=10)
    print(f"the select's list: dark (brightness {brightness:.0f})")
    xkeys("key", "Escape")
    wait_until(lambda: not popups(pid, window["id"]), "the select's list to close")

    # Keys and the mouse's back and forward buttons, with history to move in. The page counts
    # what reaches it; a reload would take the counter with it.
    session.execute("""
        history.pushState({}, '', '#one'); history.pushState({}, '', '#two'); history.back();
        window.__seen = [];
        addEventListener('keydown', (e) => window.__seen.push(e.key));
        addEventListener('mouseup', (e) => window.__seen.push('button' + e.button));""")
    wait_until(lambda: session.execute("return location.hash;") == "#one", "the page's history")
    xkeys("click", wid, *centre_of(session, ".header h1"), "1")
    for combo in KEYS:
        xkeys("key", combo)
    for button in ("8", "9"):
        xkeys("click", wid, *centre_of(session, ".header h1"), button)
    xkeys("key", "ctrl+F12")  # the last one: everything before it has been handled

    def last_arrived():
        seen = session.execute("return window.__seen ?? null;")
        if seen is None:
            fail("the page was reloaded")
        return "F12" in seen and seen
    seen = wait_until(last_arrived, "the page to see the keys")
    where = session.call("GET", "/url")
    if where != "app://localhost/index.html#one":
        fail(f"the page moved in its history to {where}")
    loads = [what for _, what in read_trace(trace) if what == "@load-finished"]
    if len(loads) != 1:
        fail(f"the page was loaded {len(loads)} times")
    print("keys and buttons that reached the page:", seen)
    session.delete()
    print("context menu and keys: passed")
except BaseException as e:
    reported(e)
    raise
finally:
    end_limit()
    if driver:
        driver.close()
    env.close()
