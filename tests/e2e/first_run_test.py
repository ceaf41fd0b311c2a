"""The first run through the real window: with an empty tool folder the first-run screen shows;
"⬇ 다운로드 시작" installs the engine, the ffmpeg build and the engine's JavaScript runtime from a
loopback HTTPS release server
(a CA made for the test, handed over with --ca-file), the progress block follows the install,
and the main screen then works with the installed tools (wrappers of the system's own).
Runs in a session bus of its own (dbus-run-session)."""

import hashlib
import io
import os
import stat
import subprocess
import sys
import tarfile
import zipfile

import road
from harness import fail
from road import FIXTURES, LONG, VIDEO_TITLE, Road

ENGINE_PATH = "yt-dlp/yt-dlp/releases/latest/download/"
FFMPEG_PATH = "yt-dlp/FFmpeg-Builds/releases/latest/download/"
ARCHIVE = "ffmpeg-master-latest-linux64-gpl.tar.xz"
RUNTIME_PATH = "denoland/deno/releases/latest/download/"
RUNTIME_ZIP = "deno-x86_64-unknown-linux-gnu.zip"
BUILD = "ffmpeg-master-latest-linux64-gpl"
# What the release server hands out: the system's tools behind small wrappers.
WRAPPERS = {name: f'#!/bin/sh\nexec /usr/bin/{name} "$@"\n'.encode() for name in road.TOOLS}
WRAPPERS["deno"] = road.RUNTIME_STAND_IN

opts = road.options()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def put(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def ffmpeg_archive():
    """The ffmpeg build's layout, with incompressible filler so the download takes a while."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:xz", preset=0) as tar:
        def add(name, data, mode=0o755):
            info = tarfile.TarInfo(f"{BUILD}/{name}")
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
        add("LICENSE.txt", b"GPL\n", 0o644)
        add("doc/filler.bin", os.urandom(6 * 1024 * 1024), 0o644)
        add("bin/ffmpeg", WRAPPERS["ffmpeg"])
        add("bin/ffprobe", WRAPPERS["ffprobe"])
        add("bin/ffplay", b"#!/bin/sh\nexit 1\n")
    return out.getvalue()


def runtime_zip():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("deno")
        info.external_attr = 0o755 << 16
        z.writestr(info, WRAPPERS["deno"])
        # Incompressible filler, so that its download too shows in the progress block.
        z.writestr("filler.bin", os.urandom(1024 * 1024), zipfile.ZIP_STORED)
    return out.getvalue()


class ReleaseServer:
    def __init__(self, env):
        self.root = env.path("release")
        tls = env.path("tls")
        subprocess.run(["sh", os.path.join(FIXTURES, "make_test_tls.sh"), tls], check=True)
        self.ca = os.path.join(tls, "ca.pem")
        self.log = env.path("release-requests.log")
        engine = WRAPPERS["yt-dlp"]
        put(self.root, ENGINE_PATH + "yt-dlp_linux", engine)
        put(self.root, ENGINE_PATH + "SHA2-256SUMS",
            f"{sha256(b'other')}  yt-dlp\n{sha256(engine)}  yt-dlp_linux\n".encode())
        archive = ffmpeg_archive()
        put(self.root, FFMPEG_PATH + ARCHIVE, archive)
        put(self.root, FFMPEG_PATH + "checksums.sha256",
            f"{sha256(b'win')}  ffmpeg-master-latest-win64-gpl.zip\n"
            f"{sha256(archive)}  {ARCHIVE}\n".encode())
        runtime = runtime_zip()
        put(self.root, RUNTIME_PATH + RUNTIME_ZIP, runtime)
        # As the runtime's release writes it: PowerShell's list form.
        put(self.root, RUNTIME_PATH + RUNTIME_ZIP + ".sha256sum",
            (f"\r\nAlgorithm : SHA256\r\nHash      : {sha256(runtime).upper()}\r\n"
             f"Path      : D:\\a\\deno\\deno\\target\\release\\{RUNTIME_ZIP}\r\n\r\n\r\n").encode())
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(FIXTURES, "release_server.py"), "--root", self.root,
             "--cert", os.path.join(tls, "server.pem"), "--key", os.path.join(tls, "server.key"),
             "--log", self.log], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def base(self, modifiers=""):
        return f"https://127.0.0.1:{self.port}{modifiers}"

    def requests(self):
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def close(self):
        self.process.terminate()
        self.process.wait()


def body(env, cleanups):
    server = ReleaseServer(env)
    cleanups.append(server.close)
    media = road.Media(env)
    cleanups.append(media.close)
    # The release downloads trickle (32 KiB every 40 ms), so the progress block stays a while.
    args = ["--endpoint", f"github={server.base('/_drip=32768,40')}",
            "--endpoint", f"github-api={server.base()}",
            "--endpoint", f"publisher={server.base()}",
            "--ca-file", server.ca]
    folder = road.tool_folder(env)

    app = Road(opts, env, args)
    cleanups.append(app.close)
    app.wait_text("처음 실행이네요", "the first-run screen")
    text = app.text()
    for shown in ("~/.local/share/com.dorvane.clipferry/binaries", "⬇ 다운로드 시작"):
        if shown not in text:
            fail(f"the first-run screen lacks {shown!r}: {text!r}")
    if "동영상 주소" in text:
        fail("the main screen shows with an empty tool folder")
    app.shot("first-run")

    app.click_button("⬇ 다운로드 시작")
    seen, shot_taken = [], [False]

    def follow():
        error = app.js("const e = document.querySelector('.setup-card .error');"
                       "return e && e.textContent;")
        if error:
            fail(f"the install failed: {error}")
        block = app.js("const b = document.querySelector('.setup-progress');"
                       "return b && [b.querySelector('.pct').textContent,"
                       " b.querySelector('.status').textContent];")
        if block:
            if not seen or seen[-1] != block:
                seen.append(block)
            if not shot_taken[0] and block[1].startswith("ffmpeg"):
                shot_taken[0] = True
                app.shot("first-run-progress")
            return False
        return "동영상 주소" in app.text()
    app.wait(follow, "the install to end on the main screen", timeout=LONG)
    print("progress block showed:", seen)
    messages = [m for _, m in seen]
    if not any(m.startswith("ffmpeg 압축 파일") for m in messages):
        fail(f"the progress block never showed the ffmpeg download: {messages}")
    percents = [float(p.rstrip("%")) for p, m in seen if m.startswith("ffmpeg 압축 파일")]
    if not any(0 < p < 100 for p in percents):
        fail(f"the ffmpeg download showed no partial progress: {seen}")
    if not any(m.startswith("JavaScript 런타임") for m in messages):
        fail(f"the progress block never showed the runtime's download: {messages}")
    app.main_screen()
    app.shot("main-screen-after-setup")

    names = sorted(os.listdir(folder))
    if names != ["deno", "ffmpeg", "ffprobe", "yt-dlp"]:
        fail(f"the tool folder holds {names}")
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            if f.read() != WRAPPERS[name]:
                fail(f"{name} is not the file served")
        if stat.S_IMODE(os.stat(path).st_mode) != 0o755:
            fail(f"{name} has mode {oct(os.stat(path).st_mode)}")
    fetched = [path for path, _ in server.requests()]
    for wanted in ("SHA2-256SUMS", "yt-dlp_linux", "checksums.sha256", ARCHIVE,
                   RUNTIME_ZIP + ".sha256sum", RUNTIME_ZIP):
        if not any(p.endswith("/" + wanted) for p in fetched):
            fail(f"{wanted} was never fetched: {fetched}")
    agents = {agent for _, agent in server.requests()}
    print("release server saw:", fetched, "user agents:", agents)

    # The installed tools serve the main screen: a lookup shows the video card.
    app.type_into("//input[contains(@class, 'url-input')]", media.url("info.html"))
    app.wait(lambda: app.js("const t = document.querySelector('.preview .title');"
                            "return t && t.textContent;") == VIDEO_TITLE,
             "the video card through the installed engine")
    app.shot("lookup-after-setup")

    # A restart finds the tools: straight to the main screen.
    app.close()
    cleanups.remove(app.close)
    app = Road(opts, env, args)
    cleanups.append(app.close)
    app.main_screen()
    if "처음 실행이네요" in app.text():
        fail("the first-run screen shows again after the install")
    print("e2e first run: passed")


road.run(body)
