"""Without a display the application ends at once with exit code 101 and one line on
standard error."""

import os
import subprocess
import sys

app = sys.argv[1]
env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
# Arguments change nothing: the program reads no command line.
for args in ([], ["--automation", "--help"]):
    r = subprocess.run([app, *args], env=env, capture_output=True, text=True, timeout=30)
    lines = r.stderr.splitlines()
    if r.returncode != 101 or len(lines) != 1 or not lines[0].strip():
        print(f"FAIL {args}: exit {r.returncode}, stderr {r.stderr!r}", file=sys.stderr)
        sys.exit(1)
    print(f"ok {args}: exit 101, {lines[0]!r}")
