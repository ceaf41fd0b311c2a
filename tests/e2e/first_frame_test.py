"""The window's first frames are the page's dark background: from the moment the window maps
until the page has painted, every picture it shows is either the page's background colour
throughout or the dark page itself, never the toolkit's light grey, the view's white or the
X server's black. The frames are read back to back by xwin while the window maps; the page's
colour is the one its own style gives the document."""

import argparse
import collections
import os
import subprocess

from harness import (PrivateEnv, WebDriver, end_limit, end_session, evidence, fail,
                     overall_limit, reported, wait_until)
from road import PRODUCT, link_system_tools
from screen import Picture, luma

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--xwin", required=True)
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
opts.out = evidence.keep_in(opts.out, opts.xwin)


def parse_rgb(text):
    """"rgb(10, 6, 18)" -> (10, 6, 18)."""
    inner = text[text.index("(") + 1:text.index(")")]
    return tuple(int(float(v)) for v in inner.split(",")[:3])


def describe(picture):
    """(the share of its most common colour, that colour, the share of light pixels)."""
    colours = collections.Counter()
    light = total = 0
    for y in range(0, picture.height, 3):
        for x in range(0, picture.width, 3):
            rgb = picture.pixel(x, y)
            colours[rgb] += 1
            light += luma(rgb) > 170
            total += 1
    colour, count = colours.most_common(1)[0]
    return count / total, colour, light / total


env = PrivateEnv()
driver = None
frames = None
try:
    link_system_tools(env)  # the main screen, as a user who has set up meets it
    stop = env.path("page-painted")
    prefix = os.path.join(opts.out, "frame")
    frames = subprocess.Popen([opts.xwin, "frames", PRODUCT, stop, prefix], text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    driver = WebDriver(env.env)
    session = driver.session(opts.app, ["--automation"])
    wait_until(lambda: "동영상 주소" in session.page_text(), "the main screen")
    # Two frames later the page is on screen.
    session.execute_async("const done = arguments[0];"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
    background = parse_rgb(session.execute(
        "return getComputedStyle(document.documentElement).backgroundColor;"))
    open(stop, "w").close()
    _, err = frames.communicate(timeout=120)
    if frames.returncode != 0:
        fail(f"xwin frames failed: {err.strip()}")
    pictures = sorted(f for f in os.listdir(opts.out) if f.startswith("frame-"))
    if not pictures:
        fail("no frame was read")
    print(f"page background {background}; {len(pictures)} different frames from the map on")
    wrong = []
    for name in pictures:
        share, colour, light = describe(Picture(os.path.join(opts.out, name)))
        plain = share >= 0.9
        print(f"  {name}: {share:.0%} {colour}, {light:.1%} light")
        # A frame of one colour is the page's background; any other is the page, dark.
        if (plain and max(abs(a - b) for a, b in zip(colour, background)) > 4) or light > 0.05:
            wrong.append(f"{name} ({share:.0%} {colour}, {light:.1%} light)")
    if wrong:
        fail("frames that are not the page's dark background: " + ", ".join(wrong))
    end_session(session)
    print("first frames: passed")
except BaseException as e:
    reported(e)
    raise
finally:
    end_limit()
    if frames and frames.poll() is None:
        frames.kill()
        frames.wait()
    if driver:
        driver.close()
    env.close()
