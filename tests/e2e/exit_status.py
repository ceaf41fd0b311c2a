"""Runs a program as its child and writes how it ended to a file:

    exit_status.py STATUS_FILE PROGRAM ARG...

WebKitWebDriver starts the application and reaps it, so a test would only see that it is gone;
standing between the two, this keeps its exit code or signal for the test's evidence. Signals
that end the program (TERM, INT, HUP) are passed on, the program is killed when this process
dies (the driver kills its browser with SIGKILL), and this process ends as the program did."""

import ctypes
import os
import signal
import sys

from forward import run_forwarding

PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def describe(code):
    if code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit {code}"


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: exit_status.py STATUS_FILE PROGRAM ARG...")
    status = sys.argv[1]
    code = run_forwarding(sys.argv[2:], preexec_fn=die_with_parent)
    with open(status + ".tmp", "w") as f:
        f.write(f"{describe(code)}\n")
    os.rename(status + ".tmp", status)
    if code < 0:
        if -code != signal.SIGKILL:
            signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    return code


if __name__ == "__main__":
    sys.exit(main())
