"""Shared pieces of the desktop tests: a private environment, waiting on conditions under one
overall limit, WebKitWebDriver over plain HTTP, the X11 window helper, and the evidence a
failure prints (standard errors, the WebDriver log, command traces, a screenshot)."""

import atexit
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.request


class OverallLimit(Exception):
    """The test's whole time is spent."""


class Evidence:
    """What explains a failure, printed once when the test fails: the tail of each log, each
    live process of the test, a screenshot of the X screen. Files stay in the build folder."""

    def __init__(self):
        self.folder = None
        self.run_folder = None
        self.xwin = None
        self.sources = []  # (label, path or callable)
        self.reported = False

    def keep_in(self, base, xwin=None):
        """Returns the output folder of this run, made under `base`: runs of one build may
        overlap, so each has its own. Its evidence/ goes when the test passes; the folders of
        the last few runs that ended stay for their screenshots."""
        self.run_folder = os.path.join(base, time.strftime("%Y%m%d-%H%M%S-") + str(os.getpid()))
        self.folder = os.path.join(self.run_folder, "evidence")
        os.makedirs(self.folder, exist_ok=True)
        prune_runs(base, keep=KEPT_RUNS)
        if xwin:
            self.xwin = xwin
        atexit.register(self.discard)
        print("output of this run:", self.run_folder, flush=True)
        return self.run_folder

    def discard(self):
        if not self.reported and sys.exc_info()[0] is None:
            shutil.rmtree(self.folder, ignore_errors=True)
            try:
                os.rmdir(self.run_folder)  # only if nothing else was kept
            except OSError:
                pass

    def path(self, name):
        if not self.folder:
            self.keep_in(os.path.join(os.getcwd(), os.path.splitext(
                os.path.basename(sys.argv[0]))[0]))
        return os.path.join(self.folder, name)

    def add(self, label, source):
        self.sources.append((label, source))

    def report(self, why):
        if self.reported:
            return
        self.reported = True
        out = sys.stderr
        print(f"==== what the test saw when it failed: {why}", file=out)
        for label, source in self.sources:
            try:
                if callable(source):
                    text = source()
                else:
                    with open(source, encoding="utf-8", errors="replace") as f:
                        text = f.read()
                    label = f"{label} ({source})"
            except Exception as e:
                text = f"(unavailable: {e})"
            lines = (text or "").splitlines()
            cut = f", last 80 of {len(lines)} lines" if len(lines) > 80 else ""
            print(f"---- {label}{cut}", file=out)
            for line in lines[-80:]:
                print("  " + line, file=out)
        print("---- processes of the test", file=out)
        for line in test_processes():
            print("  " + line, file=out)
        if self.xwin and os.environ.get("DISPLAY"):
            shot = self.path("failure-screen.png")
            try:
                r = subprocess.run([self.xwin, "screen", shot], capture_output=True, text=True,
                                   timeout=30)
                print("---- screenshot: " + (shot if r.returncode == 0 else r.stderr.strip()),
                      file=out)
            except Exception as e:
                print(f"---- screenshot failed: {e}", file=out)
        print("==== end of what the test saw", file=out, flush=True)


KEPT_RUNS = 3


def prune_runs(base, keep):
    """Removes the output folders of ended runs under `base` but the newest `keep`; a folder
    whose run still goes on (its process id alive) is left alone."""
    try:
        names = sorted(os.listdir(base), reverse=True)
    except OSError:
        return
    ended = []
    for name in names:
        stamp, _, pid = name.rpartition("-")
        if not stamp or not pid.isdigit():
            continue
        if int(pid) != os.getpid() and not process_alive(int(pid)):
            ended.append(name)
    for name in ended[keep:]:
        shutil.rmtree(os.path.join(base, name), ignore_errors=True)


evidence = Evidence()
_deadline = [None]
# Checks every wait makes first, each failing the test at once (an application that ended).
guards = []
EXIT_STATUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exit_status.py")
# Marks every process this test starts, wherever it ends up in the process tree.
os.environ.setdefault("KIVO_E2E_RUN", str(os.getpid()))


def overall_limit(seconds):
    """Every wait of the test shares this one limit; when it is spent, the test fails with its
    evidence (before CTest's own TIMEOUT, which would end it silently)."""
    _deadline[0] = time.monotonic() + seconds

    def spent(*_):
        raise OverallLimit(f"the test's overall limit of {seconds:.0f} s is spent")
    signal.signal(signal.SIGALRM, spent)
    signal.alarm(max(1, int(seconds)))


def end_limit():
    """For a test's clean-up, which must run whole even once the limit is spent."""
    signal.alarm(0)
    _deadline[0] = None


def remaining():
    """Seconds left of the overall limit (None without one)."""
    if _deadline[0] is None:
        return None
    return max(0.0, _deadline[0] - time.monotonic())


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    evidence.report(text)
    sys.exit(1)


def reported(error):
    """For a test's `except BaseException as e`: prints the evidence of an unexpected error
    before its clean-up ends the processes it shows."""
    if not isinstance(error, SystemExit):
        traceback.print_exc()
        evidence.report(f"{type(error).__name__}: {error}")


def wait_until(check, what, timeout=None, interval=0.1):
    """Polls `check` until it returns a truthy value. Fails with `what` once `timeout` (if
    given) or the overall limit is spent, naming the last error a check raised, if the last
    check raised one."""
    limits = [t for t in (timeout, remaining()) if t is not None]
    deadline = time.monotonic() + min(limits) if limits else None
    last_error = None
    while deadline is None or time.monotonic() < deadline:
        for guard in list(guards):
            guard()
        try:
            value = check()
            last_error = None
            if value:
                return value
        except OverallLimit:
            break
        except Exception as e:  # a check may fail while the program starts
            last_error = e
        time.sleep(interval)
    fail(f"timed out waiting for {what}" + (f" (last check: {last_error})" if last_error else ""))


def run_checked(args, timeout=60):
    """A helper program's output; its standard error is part of the error when it fails."""
    r = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, args))} exited {r.returncode}: {r.stderr.strip()}")
    return r.stdout


class PrivateEnv:
    """A temporary HOME with its own XDG folders, removed afterwards."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kivo-e2e-")
        self.env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                          ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                          ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        self.env["NO_AT_BRIDGE"] = "1"
        self.env["GTK_A11Y"] = "none"
        # WebKit asks the session bus for the accessibility bus anyway, which starts the
        # at-spi launcher, a bus of its own and the registry, whose calls wait up to 25 s on a
        # busy peer; a bus address where nothing listens keeps all of that out of the tests.
        self.env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "no-a11y-bus")
        # Outside a test's own session bus, never let a library start one for the display.
        self.env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-e2e")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def korean_locale(env, drop=()):
    """ko_KR.UTF-8 built in a folder of the test's own: a copy of the environment that selects
    it, without the variables named in `drop`."""
    folder = env.path("locale")
    os.makedirs(folder, exist_ok=True)
    built = subprocess.run(["localedef", "-i", "ko_KR", "-f", "UTF-8",
                            os.path.join(folder, "ko_KR.UTF-8")], capture_output=True, text=True)
    if built.returncode != 0:
        fail(f"localedef could not build ko_KR.UTF-8 (exit {built.returncode}): "
             f"{built.stderr.strip()}")
    chosen = {k: v for k, v in env.env.items() if k not in drop}
    chosen.update(LANG="ko_KR.UTF-8", LOCPATH=folder)
    # The program's C library must take it, or GTK would see the C locale.
    seen = subprocess.run([sys.executable, "-c", "import locale; locale.setlocale(locale.LC_ALL, "
                           "''); print(locale.setlocale(locale.LC_CTYPE))"],
                          env=chosen, capture_output=True, text=True)
    if seen.stdout.strip() != "ko_KR.UTF-8":
        fail(f"the built locale is not taken: {seen.stdout!r} {seen.stderr!r}")
    return chosen


def read_trace(path):
    """The automation build's trace: [(monotonic seconds, entry)]."""
    entries = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                stamp, _, what = line.rstrip("\n").partition(" ")
                entries.append((int(stamp) / 1e9, what))
    except FileNotFoundError:
        pass
    return entries


def trace_text(path):
    """The trace on the clock of the WebDriver log (both CLOCK_MONOTONIC seconds)."""
    return "\n".join(f"[{stamp:.3f}] {what}" for stamp, what in read_trace(path))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """WebKitWebDriver on a loopback port, spoken to with plain HTTP. Its output, the output of
    the applications it starts and every request with its answer go to files kept as evidence."""

    started = 0

    def __init__(self, env):
        WebDriver.started += 1
        self.name = f"webdriver-{WebDriver.started}"
        self.env = env
        self.apps = 0
        self.state = "starting"
        self.last = None  # the last exchange, and how often it came again unchanged
        self.repeats = 0
        self.log_path = evidence.path(self.name + ".log")
        self.log = open(self.log_path, "w", encoding="utf-8", buffering=1)
        evidence.add(f"{self.name}: requests, answers and its own output", self.read_log)
        evidence.add(f"{self.name}: what it is doing", lambda: self.state)
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env=env,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        wait_until(lambda: self.request("GET", "/status").get("value", {}).get("ready"),
                   "WebKitWebDriver to listen")
        self.state = "idle"

    def read_log(self):
        if not self.log.closed:
            self.flush_repeats()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f"({self.log_path})\n" + f.read()

    def note(self, text, stamp=None):
        self.log.write(f"[{time.monotonic() if stamp is None else stamp:.3f}] {text}\n")

    def request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                     method=method,
                                     headers={"Content-Type": "application/json"})
        if timeout is None:
            timeout = remaining() or 600
        asked = f"{method} {path} {(data or b'').decode()[:300]}"
        started = time.monotonic()
        try:
            with urllib.request.urlopen(req, timeout=max(timeout, 1)) as r:
                answer = json.loads(r.read() or b"{}")
            told = json.dumps(answer, ensure_ascii=False)[:300]
        except urllib.error.HTTPError as e:
            answer = json.loads(e.read() or b"{}")
            told = json.dumps(answer, ensure_ascii=False)[:300]
        except Exception as e:
            answer, told = e, f"raised {e!r}"
        # A poll asks the same again and again: each exchange once, then how often it recurred.
        if self.last == (asked, told):
            self.repeats += 1
        else:
            self.flush_repeats()
            self.last = (asked, told)
            self.note(f"-> {asked}", started)
            self.note(f"<- after {time.monotonic() - started:.2f} s: {told}")
        if isinstance(answer, Exception):
            raise answer
        return answer

    def flush_repeats(self):
        if self.repeats:
            self.note(f"   (the same request and answer {self.repeats} more times)")
        self.repeats = 0

    def session(self, binary, args, window=None, browser_name="KivoDownloader"):
        """A new session with `binary` started by the driver; with `window` (the xwin helper and
        a title), once that window is mapped too. The waits watch the application meanwhile,
        so that one that ends or never listens for the driver is named at once, with its exit
        code; so do all later waits, until the session is deleted."""
        self.apps += 1
        label = f"{self.name}-app-{self.apps}"
        stderr = evidence.path(label + ".stderr")
        status = evidence.path(label + ".status")
        open(stderr, "w").close()
        evidence.add(f"{label}: standard error", stderr)
        evidence.add(f"{label}: how it ended", lambda: ended_how(status) or "(still running)")
        # The driver hands the browser its own standard error; this one keeps it apart, and
        # exit_status.py keeps the exit code the driver would take.
        wrapper = evidence.path(label + ".sh")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec 2>>"{stderr}"\nexec "{sys.executable}" "{EXIT_STATUS}" '
                    f'"{status}" "{binary}" "$@"\n')
        os.chmod(wrapper, 0o755)
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": browser_name,
            "webkitgtk:browserOptions": {"binary": wrapper, "args": args},
        }}}
        result = {}

        def post():
            try:
                result["answer"] = self.request("POST", "/session", caps)
            except BaseException as e:
                result["error"] = e
        threading.Thread(target=post, daemon=True).start()
        seen = []  # the wrappers the driver started, each the parent of its application

        def answered():
            if result:
                return True
            if self.process.poll() is not None:
                fail(f"WebKitWebDriver ended (exit {self.process.returncode}) during POST /session")
            seen.extend(p for p in children_of(self.process.pid) if p not in seen)
            if seen and not any(process_alive(p) for p in seen):
                fail(f"the application ended ({ended_how(status)}) before the driver answered "
                     "POST /session")
            self.state = "waiting for POST /session: " + (
                "; ".join(app_state(a) for p in seen for a in children_of(p))
                or "no application started yet")
            return False
        wait_until(answered, "WebKitWebDriver to answer POST /session", interval=0.2)
        self.state = "session answered"
        if "error" in result:
            raise result["error"]
        value = result["answer"].get("value", {})
        if "sessionId" not in value:
            fail(f"no session: {result['answer']}")
        wrappers = children_of(self.process.pid)
        apps = [a for p in wrappers for a in children_of(p)]
        if len(wrappers) != 1 or len(apps) != 1:
            if wrappers and not any(process_alive(p) for p in wrappers):
                fail(f"the application ended ({ended_how(status)}) as its session began")
            fail(f"expected one application under the driver, found {wrappers} with {apps}")
        session = Session(self, value["sessionId"], apps[0], wrappers[0], label, status)
        if window:
            xwin, title = window
            wait_until(lambda: (main_window(xwin, session.pid, title) or {}).get("viewable"),
                       f"the window {title} to be mapped")
        return session

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.state = f"ended (exit {self.process.returncode})"
        self.flush_repeats()
        self.log.close()


def app_state(pid):
    """One application under the driver: alive or not, and who listens on the inspector port the
    driver gave it (WebKitWebDriver picks a free port, frees it and hands it over)."""
    if not process_alive(pid):
        return f"application {pid} has ended"
    port = None
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            for entry in f.read().split(b"\0"):
                if entry.startswith(b"WEBKIT_INSPECTOR_SERVER="):
                    port = int(entry.rsplit(b":", 1)[1])
    except (OSError, ValueError):
        pass
    if port is None:
        return f"application {pid} is starting"
    owners = socket_owners(port)
    mine = [o for o in owners if o[0] == pid]
    if mine:
        return f"application {pid} listens on its inspector port {port}"
    if owners:
        return (f"application {pid} does not own its inspector port {port}: "
                + ", ".join(f"{state} by {owner} {cmd}" for owner, state, cmd in owners))
    return f"application {pid} does not listen on its inspector port {port} yet"


def socket_owners(port):
    """[(pid, TCP state, command)] of the loopback sockets bound to `port`."""
    states = {"01": "established", "06": "time-wait", "0A": "listening"}
    inodes = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes[fields[9]] = states.get(fields[3], "state " + fields[3])
        except OSError:
            pass
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{entry}/fd"):
                link = os.readlink(f"/proc/{entry}/fd/{fd}")
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    found.append((int(entry), inodes.pop(link[8:-1]),
                                  " ".join(cmdline(int(entry)))[:80]))
        except OSError:
            continue
    found += [(None, state, "(no process: a closing connection)") for state in inodes.values()]
    return found


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def process_group(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rfind(")") + 2:].split()[2])


def process_tree(pid):
    """`pid` and every live process under it in its process group: the application and its
    WebKit processes, not the tools it started (each in a group of its own)."""
    group = process_group(pid)
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        if process_alive(p) and process_group(p) == group:
            found.append(p)
            todo.extend(children_of(p))
    return found


def wait_ended(pids, what):
    """Waits until every process of `pids` has ended (a zombie counts as ended)."""
    wait_until(lambda: not any(process_alive(p) for p in pids),
               f"{what} to end: " + ", ".join(
                   f"{p} {' '.join(cmdline(p))[:60]}" for p in pids if process_alive(p)))


def is_ours(pid):
    """Whether `pid` is a live process started by this test (it carries the test's marker). Ids
    come round again fast on a busy machine (pid_max may be 32768): a process id that a test
    noted earlier may name another test's process by now, which this tells apart."""
    marker = f"\0KIVO_E2E_RUN={os.environ['KIVO_E2E_RUN']}\0".encode()
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return marker in b"\0" + f.read() and process_alive(pid)
    except OSError:
        return False


def test_processes():
    """Each live process of this test: under it, or started with its private environment (the
    WebKit processes of an application that has ended have no parent of ours any more)."""
    lines = []
    for entry in sorted(os.listdir("/proc"), key=lambda e: int(e) if e.isdigit() else 0):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        pid = int(entry)
        if not is_ours(pid):
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        lines.append(f"{pid} parent {fields[1]} state {fields[0]}: {' '.join(cmdline(pid))[:150]}")
    return lines


def ended_how(status):
    """How a program run under exit_status.py ended ("exit 0", "killed by SIGSEGV"), or None
    while it runs (or when exit_status.py itself was killed)."""
    try:
        with open(status) as f:
            return f.read().strip() or None
    except FileNotFoundError:
        return None


def expect_ended(app, tree, how, why):
    """The program has ended, and as `how` says (ended_how's words); then its WebKit processes in
    `tree` end, and its driver is closed."""
    ended = ended_how(app.session.status)
    if ended != how:
        fail(f"{why} ended the program with {ended}, not {how}")
    wait_ended(tree, f"the WebKit processes of the program ended by {why}")
    app.closed = True
    app.driver.close()


class Session:
    def __init__(self, driver, sid, pid, wrapper, label, status):
        self.driver = driver
        self.sid = sid
        self.pid = pid  # the application's
        self.wrapper = wrapper
        self.label = label
        self.status = status
        guards.append(self.check_running)

    def check_running(self):
        if not process_alive(self.wrapper):
            guards.remove(self.check_running)
            fail(f"the application ({self.label}) ended "
                 f"({ended_how(self.status) or 'how is unknown'}) while its session was open")

    def call(self, method, path, body=None):
        answer = self.driver.request(method, f"/session/{self.sid}{path}", body)
        value = answer.get("value")
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError(f"{path}: {value['error']}: {value.get('message')}")
        return value

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def page_text(self):
        return self.execute("return document.body ? document.body.innerText : '';") or ""

    def delete(self):
        """Ends the session, which ends the application: from here on that is no fault."""
        if self.check_running in guards:
            guards.remove(self.check_running)
        self.driver.request("DELETE", f"/session/{self.sid}")


def end_session(session):
    """Ends the session, then waits until the application and every process it started have
    ended: its WebKit network process writes the site data (local storage) after the window has
    gone, so a restart that came sooner would read what is not written yet."""
    tree = process_tree(session.pid) + [session.wrapper]
    session.delete()
    wait_ended(tree, "the application and its WebKit processes")


def x_windows(xwin, pid):
    out = run_checked([xwin, "list", str(pid)])
    return [json.loads(line) for line in out.splitlines() if line.strip()]


NORMAL_WINDOW = "_NET_WM_WINDOW_TYPE_NORMAL"


def main_window(xwin, pid, title):
    """The program's window of that title. Its dialogs share the title, and so do the hidden
    windows GTK makes for itself, which take the program's name."""
    for w in x_windows(xwin, pid):
        if w["title"] == title and w["type"] == NORMAL_WINDOW:
            return w
    return None


def children_of(pid):
    """Process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces.
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"
