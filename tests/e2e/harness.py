"""Shared pieces of the desktop tests: a private environment, waiting on conditions,
WebKitWebDriver over plain HTTP, and the X11 window helper."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def fail(text):
    print("FAIL: " + text, file=sys.stderr, flush=True)
    sys.exit(1)


def wait_until(check, what, timeout=60.0, interval=0.1):
    """Polls `check` until it returns a truthy value; fails with `what` after `timeout`."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except Exception as e:  # a check may fail while the program starts
            last_error = e
        time.sleep(interval)
    fail(f"timed out waiting for {what}" + (f" (last error: {last_error})" if last_error else ""))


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
        # Outside a test's own session bus, never let a library start one for the display.
        self.env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-e2e")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """WebKitWebDriver on a loopback port, spoken to with plain HTTP."""

    def __init__(self, env):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.request("GET", "/status").get("value", {}).get("ready"),
                   "WebKitWebDriver to listen", timeout=30)

    def request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data,
                                     method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            return json.loads(e.read() or b"{}")

    def session(self, binary, args, browser_name="KivoDownloader"):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": browser_name,
            "webkitgtk:browserOptions": {"binary": binary, "args": args},
        }}}
        answer = self.request("POST", "/session", caps)
        value = answer.get("value", {})
        if "sessionId" not in value:
            fail(f"no session: {answer}")
        return Session(self, value["sessionId"])

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid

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
        self.driver.request("DELETE", f"/session/{self.sid}")


def x_windows(xwin, pid):
    out = subprocess.run([xwin, "list", str(pid)], capture_output=True, text=True, check=True)
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


def main_window(xwin, pid, title):
    for w in x_windows(xwin, pid):
        if w["title"] == title:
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
