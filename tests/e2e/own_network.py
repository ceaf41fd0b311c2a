"""Runs a command in a network namespace of its own with only a loopback device:

    own_network.py COMMAND ARG...

WebKitWebDriver picks a free port, frees it and hands it to the application, which binds it
seconds later on a loaded machine; any other process that binds or connects meanwhile can take
it, and the driver then waits for ever. Here the test's own processes are the only ones with
ports. Without the rights to make a namespace the command runs as it is, with a note."""

import ctypes
import fcntl
import os
import socket
import struct
import sys

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def unshare(flags):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(flags) != 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


def own_network():
    uid, gid = os.getuid(), os.getgid()
    if uid == 0:
        unshare(CLONE_NEWNET)
    else:
        # An unprivileged user gets the rights inside a user namespace of its own.
        unshare(CLONE_NEWUSER | CLONE_NEWNET)
        with open("/proc/self/setgroups", "w") as f:
            f.write("deny")
        with open("/proc/self/uid_map", "w") as f:
            f.write(f"{uid} {uid} 1")
        with open("/proc/self/gid_map", "w") as f:
            f.write(f"{gid} {gid} 1")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        asked = fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack("16sH", b"lo", 0))
        flags = struct.unpack("16sH", asked)[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: own_network.py COMMAND ARG...")
    try:
        own_network()
    except OSError as e:
        print(f"own_network: no network namespace ({e}); the test shares the machine's ports",
              file=sys.stderr)
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
