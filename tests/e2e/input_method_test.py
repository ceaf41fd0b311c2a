"""The shipping program in the Korean locale takes typing and clicks on screen, whatever the
input-method configuration, with real X input (XTEST). The locale is built with localedef into
the test's own folder (LOCPATH); no input-method program runs. In this locale GTK falls back to
its XIM module when no module is chosen, which turned the view's window native on focus; from
then on the window showed nothing new, although the page went on receiving every key and click.
So this test reads the screen: the typed text must appear in a screenshot of the link field, and
the option button clicked afterwards must show its highlight.

The page's layout (where the field and the buttons are, how wide the typed text is) comes from
the automation build in the same locale, through WebDriver; the shipping program then runs once
per configuration:
  - XMODIFIERS unset;
  - XMODIFIERS=@im=ibus with no ibus module or program (the fallback);
  - GTK_IM_MODULE=xim, which XIM-only input methods need;
  - GTK_IM_MODULE=ibus without its GTK module, where GTK falls back to XIM all the same."""

import argparse
import os
import signal
import subprocess
import time

from harness import (PrivateEnv, WebDriver, end_limit, end_session, evidence, fail, korean_locale,
                     main_window, overall_limit, process_tree, reported, wait_ended, wait_until)
from road import PRODUCT, link_system_tools
from screen import Picture, inset, looks_active, looks_plain

TYPED = "abc 한글 xyz"
CONFIGURATIONS = [
    ("no-xmodifiers", {}),
    ("xmodifiers-ibus", {"XMODIFIERS": "@im=ibus"}),
    ("gtk-im-module-xim", {"GTK_IM_MODULE": "xim"}),
    # GTK takes XIM here too: the module named is not installed (no ibus in the test machine).
    ("gtk-im-module-ibus-missing", {"GTK_IM_MODULE": "ibus"}),
]
# Everything that chooses a locale or an input method, cleared before the test sets its own.
CHOOSERS = ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "GTK_IM_MODULE",
            "XMODIFIERS", "QT_IM_MODULE", "GTK_IM_MODULE_FILE")

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True, help="the shipping program")
parser.add_argument("--automation", required=True, help="its automation build, for the layout")
parser.add_argument("--xwin", required=True)
parser.add_argument("--xkeys", required=True)
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)


def layout(env):
    """Where the page puts the link field, the start of its text, the typed text's width and
    two option buttons, in the window's pixels."""
    driver = WebDriver(env)
    try:
        session = driver.session(opts.automation, ["--automation"], window=(opts.xwin, PRODUCT))
        wait_until(lambda: "동영상 주소" in session.page_text(), "the main screen")
        found = session.execute("""
            const rect = (e) => { const r = e.getBoundingClientRect();
                                  return [r.x, r.y, r.width, r.height]; };
            const field = document.querySelector('.url-input');
            const style = getComputedStyle(field);
            const probe = document.createElement('span');
            for (const p of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing'])
              probe.style[p] = style[p];
            probe.style.position = 'absolute';
            probe.style.whiteSpace = 'pre';
            probe.textContent = arguments[0];
            document.body.appendChild(probe);
            const width = probe.getBoundingClientRect().width;
            probe.remove();
            const button = (label) => rect([...document.querySelectorAll('button')]
                .find((b) => b.textContent.includes(label)));
            const r = field.getBoundingClientRect();
            return {field: rect(field),
                    text_left: r.x + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft),
                    text_width: width,
                    chosen: button('MP4 영상'), other: button('MP3 음원')};""", TYPED)
        end_session(session)
        return found
    finally:
        driver.close()


def shot(window, name):
    path = os.path.join(opts.out, name + ".png")
    subprocess.run([opts.xwin, "shot", str(window), path], check=True, timeout=60)
    return Picture(path)


def focus_shown(picture, where):
    """The field's left border in the accent colour of a focused field."""
    x, y, w, h = where["field"]
    return any(looks_active(picture.mean((x + dx, y + h * 0.3, 1, h * 0.4))) for dx in range(3))


def typed_text_shown(picture, where):
    """The light ink in the field's middle band starts where the text starts and ends where
    the typed text ends (the caret may stand just after it)."""
    x, y, w, h = where["field"]
    band = (x + 4, y + h * 0.3, w - 8, h * 0.4)
    ink = picture.light_columns(band)
    left, right = where["text_left"], where["text_left"] + where["text_width"]
    return (len(ink) > where["text_width"] * 0.3 and abs(ink[0] - left) <= 4
            and abs(ink[-1] - right) <= 5)


def xkeys(*args):
    subprocess.run([opts.xkeys, *args], check=True, timeout=60)


def shown_in_time(check, limit=40):
    """Whether `check` of the screen passes within `limit` seconds: a frozen window never does,
    and each configuration is tried whatever became of the one before."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.2)
    return False


def run_configuration(name, env, where):
    """What of the user's input failed to show, or None."""
    program = subprocess.Popen([opts.app], env=env, stdin=subprocess.DEVNULL,
                               stderr=open(evidence.path(name + ".stderr"), "w"))
    evidence.add(f"{name}: standard error", evidence.path(name + ".stderr"))
    try:
        def mapped():
            w = main_window(opts.xwin, program.pid, PRODUCT)
            return w if w and w["viewable"] else None
        window = wait_until(mapped, f"{name}: the window")["id"]
        chosen, other = inset(where["chosen"], 6), inset(where["other"], 6)

        def painted():
            p = shot(window, f"{name}-0-start")
            return looks_active(p.mean(chosen)) and looks_plain(p.mean(other))
        wait_until(painted, f"{name}: the page on screen")

        xkeys("focus", str(window))
        x, y, w, h = where["field"]
        xkeys("click", str(window), str(int(x + w / 2)), str(int(y + h / 2)), "1")
        # A user types once the field shows its focus; keys that come sooner may reach the page
        # before the click has focused the field.
        if not shown_in_time(lambda: focus_shown(shot(window, f"{name}-1-focused"), where)):
            return "the link field's focus after a click into it"
        xkeys("type", TYPED)
        if not shown_in_time(lambda: typed_text_shown(shot(window, f"{name}-2-typed"), where)):
            return (f"the typed text in the link field, its light ink from "
                    f"{where['text_left']:.0f} to {where['text_left'] + where['text_width']:.0f}")

        bx, by, bw, bh = where["other"]
        xkeys("click", str(window), str(int(bx + bw / 2)), str(int(by + bh / 2)), "1")

        def highlighted():
            p = shot(window, f"{name}-3-clicked")
            return looks_active(p.mean(other)) and looks_plain(p.mean(chosen))
        if not shown_in_time(highlighted):
            return "the clicked option button's highlight"
        return None
    finally:
        tree = process_tree(program.pid)
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=60)
        wait_ended(tree, f"{name}: the program and its WebKit processes")


env = PrivateEnv()
try:
    link_system_tools(env)  # the main screen, with its link field
    korean = korean_locale(env, CHOOSERS)
    where = layout(korean)
    print("layout:", where)
    missing = []
    for name, extra in CONFIGURATIONS:
        lost = run_configuration(name, dict(korean, **extra), where)
        print(f"{name}: " + (f"never showed {lost}" if lost else
                             "the typed text and the clicked button show on screen"), flush=True)
        if lost:
            missing.append(f"{name}: {lost}")
    if missing:
        fail("the window did not show what the user did (screenshots in " + opts.out + "): "
             + "; ".join(missing))
    print("input methods in the Korean locale: passed")
except BaseException as e:
    reported(e)
    raise
finally:
    end_limit()
    env.close()
