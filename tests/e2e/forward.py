"""Running a command as the child of a wrapper that stands in for it: the signals that would end
the wrapper (TERM, INT, HUP) go to the command instead."""

import signal
import subprocess


def run_forwarding(args, **popen):
    """Runs `args` (Popen's options `popen`) to its end and returns Popen's exit code for it:
    negative for the signal that ended it."""
    child = subprocess.Popen(args, **popen)
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, lambda signum, _frame: child.send_signal(signum))
    return child.wait()
