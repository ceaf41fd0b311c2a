"""Runs a command on an X display of its own (Xvfb, 1280x1024x24 unless --screen says otherwise),
reached with a cookie:

    own_display.py [--screen=WIDTHxHEIGHTxDEPTH] COMMAND ARG...

Xvfb picks the display number itself (-displayfd): the first whose abstract socket it can bind,
which no other server can then take, so runs that start at the same moment, from one CTest or
from two, never share a display (`xvfb-run -a` guesses a number from the lock files first and
starts the server after). With -displayfd Xvfb takes no lock file, so it must not listen on the
socket file in /tmp/.X11-unix either (-nolisten unix): that folder is shared by every network
namespace, and a server in another one would replace, then remove, a file of the same number.
The cookie goes into an authority file of the run once the number is known: the server reads
that file again while it holds no cookie, and from then on refuses clients without it. Exits
with the command's exit code."""

import ctypes
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile

from forward import run_forwarding

PR_SET_PDEATHSIG = 1


def die_with_parent():
    # Xvfb goes with this wrapper even when the wrapper is killed outright.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def read_display(fd):
    """The number Xvfb writes once it listens; empty if it ended first."""
    text = b""
    while not text.endswith(b"\n"):
        chunk = os.read(fd, 16)
        if not chunk:
            break
        text += chunk
    return text.strip().decode()


def main():
    args = sys.argv[1:]
    screen = "1280x1024x24"
    if args and args[0].startswith("--screen="):
        screen = args.pop(0).split("=", 1)[1]
    if not args:
        sys.exit("usage: own_display.py [--screen=WIDTHxHEIGHTxDEPTH] COMMAND ARG...")
    folder = tempfile.mkdtemp(prefix="kivo-display-")
    authority = os.path.join(folder, "Xauthority")
    log_path = os.path.join(folder, "xvfb.log")
    open(authority, "w").close()
    server = None
    try:
        read_end, write_end = os.pipe()
        with open(log_path, "w") as log:
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-auth", authority, "-nolisten", "tcp",
                 "-nolisten", "unix", "-noreset", "-screen", "0", screen],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=[write_end],
                preexec_fn=die_with_parent)
        os.close(write_end)
        number = read_display(read_end)
        os.close(read_end)
        if not number:
            server.wait()
            with open(log_path, errors="replace") as f:
                sys.stderr.write(f.read())
            sys.exit(f"own_display: Xvfb ended (exit {server.returncode}) before it listened")
        display = ":" + number
        subprocess.run(["xauth", "-q", "-f", authority, "add", display, ".",
                        secrets.token_hex(16)], check=True)
        env = dict(os.environ, DISPLAY=display, XAUTHORITY=authority)
        env.pop("WAYLAND_DISPLAY", None)
        code = run_forwarding(args, env=env)
        if server.poll() is not None:
            print(f"own_display: Xvfb on {display} ended (exit {server.returncode}) while the "
                  "command ran", file=sys.stderr)
            with open(log_path, errors="replace") as f:
                sys.stderr.write(f.read())
            code = code or 1
        return 128 - code if code < 0 else code
    finally:
        if server and server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
