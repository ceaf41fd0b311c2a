"""Runs a command with a home folder of its own:

    own_home.py COMMAND ARG...

GTK, WebKit and the services of a session keep their state under HOME and the XDG folders:
dconf's database (where the file chooser keeps its settings, written by the dconf service that
the session bus starts with the bus's own environment), GTK's recent files, Mesa's shader cache.
Here they all go to empty folders made for the command and removed after it, so that a test
leaves the home of whoever runs it as it found it. Exits with the command's exit code."""

import os
import shutil
import sys
import tempfile

from forward import run_forwarding

FOLDERS = (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"),
           ("XDG_CACHE_HOME", "home/.cache"), ("XDG_DATA_HOME", "home/.local/share"),
           ("XDG_STATE_HOME", "home/.local/state"), ("XDG_RUNTIME_DIR", "runtime"))


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: own_home.py COMMAND ARG...")
    root = tempfile.mkdtemp(prefix="kivo-home-")
    try:
        env = dict(os.environ)
        for name, sub in FOLDERS:
            path = os.path.join(root, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[name] = path
        code = run_forwarding(sys.argv[1:], env=env)
        return 128 - code if code < 0 else code
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
