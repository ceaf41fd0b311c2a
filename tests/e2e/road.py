"""What the user-road tests share: the real application started by WebKitWebDriver in a private
HOME, the page driven as a user drives it (typing, clicking, answering the confirmation box),
screenshots of the real window, the generated media on a loopback server, and a look at the
processes the application left."""

import argparse
import json
import os
import subprocess
import sys
import time

from harness import (PrivateEnv, WebDriver, children_of, cmdline, end_limit, end_session, evidence,
                     fail, main_window, overall_limit, read_trace, reported, trace_text,
                     wait_until, x_windows)

PRODUCT = "Kivo 유튜브 다운로더"
# The title of the JSON-LD page that make_media.sh writes.
VIDEO_TITLE = '테스트 영상: "특수" 문자 / 100% & <태그>'
TOOLS = ("yt-dlp", "ffmpeg", "ffprobe")
# The engine's JavaScript runtime is not in Debian: a stand-in that answers as the real one does.
RUNTIME_STAND_IN = b"#!/bin/sh\necho 'deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)'\n"
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
LINK_FIELD = "//input[contains(@class, 'url-input')]"
SAVE_FIELD = "//input[@placeholder='폴더를 선택해주세요']"
# Generous: tests run in parallel on a loaded machine.
LONG = 240.0


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--xwin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--xkeys", help="the XTEST keyboard, for the desktop's own dialogs")
    opts = parser.parse_args()
    overall_limit(870)  # inside CTest's TIMEOUT of 900 s, so that the evidence is printed
    opts.out = evidence.keep_in(opts.out, opts.xwin)
    return opts


def tool_folder(env):
    return env.path("home", ".local", "share", "com.dorvane.clipferry", "binaries")


def engine_under_test():
    """Debian 12's engine, or the one KIVO_TEST_ENGINE names (the current engine's runs)."""
    return os.environ.get("KIVO_TEST_ENGINE", "/usr/bin/yt-dlp")


def link_system_tools(env):
    folder = tool_folder(env)
    os.makedirs(folder, exist_ok=True)
    engine = engine_under_test()
    if not os.path.exists(engine):
        fail(f"the engine under test, {engine}, is not there: scripts/setup brings the current one")
    version = "of Debian 12"
    if "KIVO_TEST_ENGINE" in os.environ:
        with open(os.path.join(os.path.dirname(engine), "version")) as f:
            version = f.read().strip()
    print(f"engine under test: {engine}, yt-dlp {version}", flush=True)
    for name in TOOLS:
        os.symlink(engine if name == "yt-dlp" else "/usr/bin/" + name, os.path.join(folder, name))
    with open(os.path.join(folder, "deno"), "wb") as f:
        f.write(RUNTIME_STAND_IN)
    os.chmod(os.path.join(folder, "deno"), 0o755)


def xpath_literal(text):
    if "'" not in text:
        return f"'{text}'"
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", \"'\", ".join(f"'{p}'" for p in text.split("'")) + ")"


class Media:
    """make_media.sh's files on media_server.py, both private to the test."""

    def __init__(self, env):
        self.root = env.path("media")
        subprocess.run(["sh", os.path.join(FIXTURES, "make_media.sh"), self.root], check=True)
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(FIXTURES, "media_server.py"), "--root", self.root],
            stdout=subprocess.PIPE, text=True)
        first = self.server.stdout.readline()
        if not first.startswith("PORT "):
            fail(f"media server did not start: {first!r}")
        self.port = int(first.split()[1])

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def page(self, name, title, media="clip_faststart.mp4", seconds=10):
        """Another JSON-LD video page, named `name`, of the title given."""
        with open(os.path.join(self.root, "info.html"), encoding="utf-8") as f:
            text = f.read()
        text = text.replace(json.dumps(VIDEO_TITLE, ensure_ascii=False), json.dumps(
            title, ensure_ascii=False)).replace("/clip_faststart.mp4", "/" + media).replace(
            '"PT10S"', f'"PT{seconds}S"')
        if title not in text:
            fail("info.html no longer has the title this test knows")
        with open(os.path.join(self.root, name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.url(name)

    def close(self):
        self.server.terminate()
        self.server.wait()


class Opener:
    """An xdg-open first on PATH that records what it is handed instead of opening it."""

    def __init__(self, env):
        self.log = env.path("opened.txt")
        folder = env.path("bin")
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.log}"\n')
        os.chmod(script, 0o755)
        env.env["PATH"] = folder + os.pathsep + env.env["PATH"]

    def opened(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


class Notifications:
    """The test's own notification server on the session bus."""

    def __init__(self, env):
        ready = env.path("notifications-ready")
        self.log = env.path("notifications.log")
        self.process = subprocess.Popen([sys.executable, os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "fake_notifications.py"), ready, self.log])
        wait_until(lambda: os.path.exists(ready), "the notification server")

    def shown(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        self.process.terminate()
        self.process.wait()


def proc_stat(pid):
    """(state, parent, process group) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[2])


def descendants(pid):
    """Live processes under `pid`, each with its command line."""
    found, todo = [], [pid]
    while todo:
        for child in children_of(todo.pop()):
            stat = proc_stat(child)
            if stat and stat[0] != "Z":
                found.append((child, cmdline(child)))
            todo.append(child)
    return found


def group_alive(pgid):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(int(entry))
            if stat and stat[2] == pgid and stat[0] != "Z":
                return True
    return False


def tools_running(env):
    """The live processes started from the tool folder (the engine runs as python3 ENGINE)."""
    folder = tool_folder(env) + os.sep
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = proc_stat(int(entry))
        words = cmdline(int(entry))
        if stat and stat[0] != "Z" and any(w.startswith(folder) for w in words[:2]):
            found.append((int(entry), " ".join(words)[:120]))
    return found


def is_tool(command, name):
    return any(os.path.basename(word) == name for word in command[:2])


def probe(path):
    """ffprobe's streams and format of a file, as parsed JSON."""
    out = subprocess.run(["/usr/bin/ffprobe", "-v", "error", "-show_streams", "-show_format",
                          "-of", "json", path], capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        fail(f"ffprobe cannot read {path}: {out.stderr}")
    return json.loads(out.stdout)


class Road:
    """The application under WebDriver, and the user's hands on its page."""

    def __init__(self, opts, env, args=()):
        self.opts = opts
        self.env = env
        self.trace = None
        for arg in args:
            if arg.startswith("--command-trace="):
                trace = self.trace = arg.split("=", 1)[1]
                evidence.add(f"command trace ({trace})", lambda: trace_text(trace))
        self.driver = WebDriver(env.env)
        self.session = self.driver.session(opts.app, ["--automation", *args],
                                           window=(opts.xwin, PRODUCT))
        self.pid = self.session.pid
        self.shots = 0
        self.closed = False

    # --- reading the page ---------------------------------------------------------------
    def text(self):
        return self.session.page_text()

    def wait_text(self, wanted, what=None, timeout=None, absent=False):
        last = [""]

        def check():
            last[0] = self.text()
            return (wanted not in last[0]) if absent else (wanted in last[0])
        self.wait(check, what or repr(wanted), timeout, last)

    def wait(self, check, what, timeout=None, last=None):
        try:
            return wait_until(check, what, timeout=timeout, interval=0.2)
        except SystemExit:
            text = last[0] if last else self.text()
            print("page text at the failure:", text.replace("\n", " | "), file=sys.stderr)
            self.shot("failure")
            raise

    def find(self, xpath, all_of=False):
        if all_of:
            found = self.session.call("POST", "/elements", {"using": "xpath", "value": xpath})
            return [e[ELEMENT] for e in found]
        return self.session.call("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]

    def wait_element(self, xpath, what, timeout=None):
        return self.wait(lambda: self.find(xpath, all_of=True), what, timeout)[0]

    def js(self, script, *args):
        return self.session.execute(script, *args)

    # --- the user's hands ----------------------------------------------------------------
    def click(self, xpath, what=None):
        element = self.wait_element(xpath, what or xpath)
        self.session.call("POST", f"/element/{element}/click", {})

    def click_button(self, label):
        self.click(f"//button[contains(normalize-space(.), {xpath_literal(label)})]", label)

    def type_into(self, xpath, text):
        element = self.wait_element(xpath, xpath)
        self.session.call("POST", f"/element/{element}/click", {})
        self.session.call("POST", f"/element/{element}/value", {"text": text})

    def field_value(self, xpath):
        return self.session.call("GET", f"/element/{self.find(xpath)}/property/value")

    def xkeys(self, *args):
        subprocess.run([self.opts.xkeys, *args], check=True, timeout=60)

    def x_click(self, selector, what=None):
        """A click of the real mouse (XTEST) on the element: one that opens a dialog must not
        wait on the page the way a WebDriver click does, since the page waits on the dialog."""
        self.wait(lambda: self.js("return !!document.querySelector(arguments[0]);", selector),
                  what or selector)
        x, y = self.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
                       selector)
        window = str(self.window()["id"])
        self.xkeys("focus", window)
        self.xkeys("click", window, str(x), str(y), "1")

    # --- the program's own dialogs (no WebDriver call while one is open: the page waits) ----
    def dialogs_shown(self):
        """Each dialog the program showed, as the test build's trace describes it."""
        return [json.loads(what.split(" ", 1)[1]) for _, what in read_trace(self.trace)
                if what.startswith("@script-dialog ")]

    def dialog_window(self):
        main = self.window()["id"]
        shown = [w for w in x_windows(self.opts.xwin, self.pid)
                 if w["viewable"] and w["id"] != main and w["title"] == PRODUCT]
        return shown[0] if len(shown) == 1 else None

    def answer_dialog(self, after, message, answer, buttons=("취소", "확인"), shot=None):
        """Waits for the program's dialog asking `message`, the next after the first `after`
        it showed, checks its title (on the X window) and its buttons, then answers as a user
        does: "Return" or "Escape" on the keyboard, or a click on the button of that label.
        Returns once the dialog is gone, with what the program said it showed, the dialog's
        window and (with `shot`) the path of its picture."""
        wait_until(lambda: len(self.dialogs_shown()) > after, "the program's dialog")
        shown = self.dialogs_shown()[-1]
        window = wait_until(self.dialog_window, "the dialog's window")
        if shown["title"] != PRODUCT or window["title"] != PRODUCT:
            fail(f"the dialog is titled {shown['title']!r} (its window {window['title']!r})")
        if shown["message"] != message:
            fail(f"the dialog asks {shown['message']!r}, not {message!r}")
        labels = [b["label"] for b in shown["buttons"]]
        if labels != list(buttons) or shown.get("focus") != "확인":
            fail(f"the dialog's buttons are {labels}, {shown.get('focus')!r} focused")
        shown["window"] = window
        if shot:
            path = os.path.join(self.opts.out, shot + ".png")
            subprocess.run([self.opts.xwin, "shot", str(window["id"]), path], check=False)
            shown["shot"] = path
        self.xkeys("focus", str(window["id"]))
        if answer in ("Return", "Escape"):
            self.xkeys("key", answer)
        else:
            button = next(b for b in shown["buttons"] if b["label"] == answer)
            self.xkeys("click", str(window["id"]), str(button["x"] + button["width"] // 2),
                       str(button["y"] + button["height"] // 2), "1")
        wait_until(lambda: self.dialog_window() is None, "the dialog to close")
        return shown

    # --- the page's own steps ----------------------------------------------------------
    def use_save_folder(self, folder):
        """The save folder as the page stores it, then a fresh load that reads it."""
        self.js("localStorage.setItem('outputDir', arguments[0]);", folder)
        self.reload()
        self.main_screen()
        self.wait(lambda: self.field_value(SAVE_FIELD) == folder,
                  "the save folder field to show " + folder)

    def look_up(self, link, title=VIDEO_TITLE):
        """Types the link as a user would and waits for its video card."""
        self.type_into(LINK_FIELD, link)
        self.wait(lambda: self.js("const t = document.querySelector('.preview .title');"
                                  "return t && t.textContent;") == title,
                  "the video card with the title " + title)

    def choose(self, *labels):
        for label in labels:
            self.click_button(label)

    def start_job(self):
        self.wait(lambda: self.js("const b = document.querySelector('.start-button');"
                                  "return b && !b.disabled;"), "the start button to be enabled")
        self.click("//button[contains(@class, 'start-button')]", "the start button")

    def queue_items(self):
        """Each queue item's text, in queue order."""
        return self.js("return [...document.querySelectorAll('.queue-card .queue-item')]"
                       ".map(e => e.innerText);") or []

    def library_entries(self):
        """The library's entries as shown, newest first (opening the card if it is closed)."""
        self.wait_text("🗂 라이브러리", "the library card")
        if not self.js("return !!document.querySelector('.library-card .adv-body');"):
            self.click("//div[contains(@class, 'library-card')]/button", "the library toggle")
        return self.wait(lambda: self.js(
            "return [...document.querySelectorAll('.library-card .queue-item')]"
            ".map(e => e.innerText);"), "the library's entries")

    def thumbnails_shown(self, where):
        """Every thumbnail under `where` has loaded its picture."""
        return self.js("const all = [...document.querySelectorAll(arguments[0])];"
                       "return all.length > 0 && all.every(i => i.complete && i.naturalWidth > 0);",
                       where)

    # --- the window ------------------------------------------------------------------------
    def window(self):
        return self.wait(lambda: main_window(self.opts.xwin, self.pid, PRODUCT), "the window")

    def shot(self, name, show=None):
        """Saves what the window shows; `show` is a CSS selector to scroll into view first."""
        if show:
            try:
                self.js("const e = document.querySelector(arguments[0]);"
                        "if (e) e.scrollIntoView({block: 'center'});", show)
                # Two frames later the window shows the scrolled page.
                self.session.execute_async(
                    "const done = arguments[0];"
                    "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            except Exception:
                pass
        self.shots += 1
        path = os.path.join(self.opts.out, f"{self.shots:02d}-{name}.png")
        try:
            window = main_window(self.opts.xwin, self.pid, PRODUCT)
            if window:
                subprocess.run([self.opts.xwin, "shot", str(window["id"]), path], check=True,
                               timeout=60)
                print("screenshot:", path, flush=True)
        except Exception as e:  # a screenshot never decides a test
            print(f"screenshot {name} failed: {e}", file=sys.stderr)
        return path

    def main_screen(self):
        self.wait_text("동영상 주소", "the main screen")

    def reload(self):
        self.session.call("POST", "/refresh", {})

    def close_window(self):
        """The window's close button, as a window manager sends it."""
        subprocess.run([self.opts.xwin, "close", str(self.window()["id"])], check=True,
                       timeout=60)

    def close(self):
        """Ends the application; returns once it, its WebKit processes and the driver have
        ended, so that a next start finds everything they wrote."""
        if self.closed:
            return
        self.closed = True
        try:
            end_session(self.session)
        finally:
            self.driver.close()


def files_in(folder):
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []


WORK_PREFIX = ".kivo-work-"


def work_files(folder):
    """The files in the jobs' work folders inside `folder`."""
    found = []
    for name in files_in(folder):
        if name.startswith(WORK_PREFIX):
            for root, _, files in os.walk(os.path.join(folder, name)):
                found += [os.path.join(root, f) for f in files]
    return found


class OtherWriters:
    """What others write into the save folder while a job runs: a browser's download, growing
    under a partial name and renamed once done, and a letter the user saves. `check` fails the
    test unless both are there byte for byte."""

    NAMES = ["x.iso", "편지.txt"]

    def __init__(self, folder):
        self.folder = folder
        self.iso = b"".join(bytes([65 + i]) * 4096 for i in range(16))
        part = os.path.join(folder, "x.iso.part")
        with open(part, "wb") as f:
            for i in range(0, len(self.iso), 4096):
                f.write(self.iso[i:i + 4096])
                f.flush()
                time.sleep(0.01)
        os.rename(part, os.path.join(folder, "x.iso"))
        self.letter = "편지의 내용".encode()
        with open(os.path.join(folder, "편지.txt"), "wb") as f:
            f.write(self.letter)

    def check(self, after):
        for name, content in (("x.iso", self.iso), ("편지.txt", self.letter)):
            try:
                with open(os.path.join(self.folder, name), "rb") as f:
                    if f.read() == content:
                        continue
            except OSError:
                pass
            fail(f"{after} changed or removed {name}, which another writer made during the job")


def run(body):
    """Runs body(env, cleanups) and undoes everything it started, whatever happens."""
    env = PrivateEnv()
    cleanups = []
    try:
        body(env, cleanups)
    except BaseException as e:
        reported(e)
        raise
    finally:
        end_limit()
        for undo in reversed(cleanups):
            try:
                undo()
            except Exception as e:
                print(f"cleanup: {e}", file=sys.stderr)
        env.close()


def dead_endpoints():
    """Every network endpoint on a loopback port where nothing listens: the start-up checks
    (updates, announcement) fail at once and quietly, and nothing leaves the machine."""
    from harness import free_port
    base = f"http://127.0.0.1:{free_port()}"
    return [a for name in ("github", "github-api", "publisher")
            for a in ("--endpoint", f"{name}={base}")]


def elapsed(since):
    return f"{time.monotonic() - since:.1f} s"
