"""The tray and close-to-tray of the real application, under a private session bus with a tray
of the test's own: the item over StatusNotifier, its menu over com.canonical.dbusmenu, clicking
the items, the left click (Activate), the window's close button with and without a tray (a
watcher that no host uses counting as none). The item's icon: the installed application icon by
name, else a file of the run's own in its private temporary folder, gone once the program has
ended cleanly, and at the next start when it was killed."""

import argparse
import glob
import os
import shutil
import signal
import struct
import subprocess

import dbus

import tray_bus
from harness import (PrivateEnv, end_limit, evidence, fail, guards, is_ours, main_window,
                     overall_limit, process_tree, read_trace, reported, trace_text, wait_ended,
                     wait_until)

PRODUCT = "Kivo 유튜브 다운로더"

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--xwin", required=True)
parser.add_argument("--icons", required=True, help="the hicolor icons the package installs")
parser.add_argument("--out", required=True)
opts = parser.parse_args()
overall_limit(270)  # inside CTest's TIMEOUT of 300 s, so that the evidence is printed
evidence.keep_in(opts.out, opts.xwin)

if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
    fail("run under dbus-run-session")
bus = dbus.SessionBus()
env = PrivateEnv()
started = []


apps_started = []


def start_watcher(*extra):
    watcher = tray_bus.start_watcher(bus, env, *extra)
    started.append(watcher)
    return watcher


def stop_watcher(watcher):
    getattr(watcher, "expect_end", lambda: None)()
    tray_bus.stop_watcher(bus, watcher)


def stop(process):
    getattr(process, "expect_end", lambda: None)()
    if process.poll() is None:
        process.terminate()
    wait_until(lambda: process.poll() is not None, f"process {process.pid} to end")


def start_app(*extra):
    apps_started.append(None)
    label = f"app-{len(apps_started)}"
    trace = env.path(f"trace-{label}")
    evidence.add(f"{label}: command trace ({trace})", lambda: trace_text(trace))
    stderr = evidence.path(label + ".stderr")
    evidence.add(f"{label}: standard error", stderr)
    with open(stderr, "w") as err:
        app = subprocess.Popen([opts.app, f"--command-trace={trace}", *extra], env=env.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    started.append(app)

    # Every wait fails at once if the program ends before the test ends it.
    def running():
        if app.poll() is not None:
            guards.remove(running)
            fail(f"the program ({label}) ended with {app.returncode} before the test ended it")
    guards.append(running)
    app.expect_end = lambda: running in guards and guards.remove(running)
    wait_until(lambda: viewable(app), "the window to be mapped")
    # The page is running: the window is fully set up.
    wait_until(lambda: any(w == "check_binaries_ready" for _, w in read_trace(trace)),
               "the page's first command")
    return app, trace


def exit_code(app, why):
    """Waits for the application, then for the WebKit processes it started, to end; a next
    start comes only after both."""
    tree = process_tree(app.pid)
    wait_until(lambda: app.poll() is not None, f"the program to end after {why}")
    wait_ended(tree, f"the WebKit processes of the program ended by {why}")
    return app.returncode


def tray_state(trace):
    """The program's last word on whether a tray shows its icon, or None."""
    states = [w for _, w in read_trace(trace) if w.startswith("@tray-")]
    return states[-1] if states else None


def viewable(app):
    window = main_window(opts.xwin, app.pid, PRODUCT)
    return window is not None and window["viewable"]


def close_window(app):
    window = main_window(opts.xwin, app.pid, PRODUCT)
    subprocess.run([opts.xwin, "close", str(window["id"])], check=True)


def close_ends_program(app, why):
    app.expect_end()
    close_window(app)
    code = exit_code(app, "closing " + why)
    if code != 0:
        fail(f"closing {why} ended with exit code {code}")


def close_hides_window(app, trace, why):
    wait_until(lambda: tray_state(trace) == "@tray-available", f"the program to see the tray {why}")
    close_window(app)
    wait_until(lambda: not viewable(app), f"the close button to hide the window {why}")
    if app.poll() is not None:
        fail(f"closing ended the program (exit {app.returncode}) though {why}")


def registered_items():
    return tray_bus.registered_items(bus)


def icon_files():
    """The icon files of runs in the program's private temporary folder."""
    private = os.path.join(env.env["TMPDIR"], f"kivo-{os.getuid()}")
    return sorted(glob.glob(os.path.join(private, "kivo-main-tray*")))


def item_icon():
    """(IconName, IconThemePath) of the one registered item."""
    items = wait_until(registered_items, "the tray item to register")
    if len(items) != 1:
        fail(f"expected one tray item, found {items}")
    props = tray_bus.item_object(bus, items[0]).GetAll(tray_bus.ITEM,
                                                       dbus_interface=dbus.PROPERTIES_IFACE)
    return str(props["IconName"]), str(props["IconThemePath"])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


try:
    # 1. With a tray: the item, its menu, and every way of hiding and showing the window.
    watcher = start_watcher()
    app, trace = start_app("--tool-child=/bin/sleep 600")
    items = wait_until(registered_items, "the tray item to register")
    if len(items) != 1:
        fail(f"expected one tray item, found {items}")
    service, path = items[0][:items[0].index("/")], items[0][items[0].index("/"):]
    item = bus.get_object(service, path)
    props = item.GetAll(tray_bus.ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    if props["Id"] != "main-tray" or props["Title"] != PRODUCT or props["Status"] != "Active":
        fail(f"item properties: Id {props['Id']!r}, Title {props['Title']!r}, "
             f"Status {props['Status']!r}")
    # Not installed here: the compiled-in icon, written for this run.
    icon = os.path.join(str(props["IconThemePath"]), str(props["IconName"]) + ".png")
    if icon_files() != [icon]:
        fail(f"tray icon {icon}, icon files of runs: {icon_files()}")
    if png_size(icon) != (32, 32):
        fail(f"tray icon {icon} is {png_size(icon)}, not 32x32")
    print("tray item:", dict(Id=str(props["Id"]), Title=str(props["Title"]), Icon=icon))

    menu = bus.get_object(service, str(props["Menu"]))
    entries = tray_bus.menu_entries(menu)
    shape = [(kind, label) for _, kind, label, _, _ in entries]
    if shape != [("standard", "창 보이기"), ("standard", "창 숨기기"), ("separator", ""),
                 ("standard", "종료")]:
        fail(f"menu layout: {shape}")
    if not all(enabled and visible for _, _, _, enabled, visible in entries):
        fail(f"menu items not all enabled and visible: {entries}")
    print("tray menu:", shape)

    if not viewable(app):
        fail("the window is not shown at start")
    tray_bus.click(menu, entries, "창 숨기기")
    wait_until(lambda: not viewable(app), "창 숨기기 to hide the window")
    tray_bus.click(menu, entries, "창 숨기기")  # already hidden: nothing changes
    # A middle click is left alone: each call is answered once the item has handled it, so only
    # the 창 보이기 that follows may show the window.
    shows = sum(1 for _, w in read_trace(trace) if w == "@show")
    item.SecondaryActivate(dbus.Int32(0), dbus.Int32(0), dbus_interface=tray_bus.ITEM)
    item.XAyatanaSecondaryActivate(dbus.UInt32(0), dbus_interface=tray_bus.ITEM)
    tray_bus.click(menu, entries, "창 보이기")
    wait_until(lambda: viewable(app), "창 보이기 to show the window")
    wait_until(lambda: sum(1 for _, w in read_trace(trace) if w == "@show") > shows, "the trace")
    if sum(1 for _, w in read_trace(trace) if w == "@show") != shows + 1:
        fail(f"a middle click showed the window: {read_trace(trace)}")

    close_hides_window(app, trace, "while a tray is there")
    item.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=tray_bus.ITEM)
    wait_until(lambda: viewable(app), "a left click on the icon to show the window")
    print("hide, show, close-to-tray and left click: ok")

    tool = next(int(w.split()[1]) for _, w in read_trace(trace) if w.startswith("@tool-child"))
    app.expect_end()
    tray_bus.click(menu, entries, "종료")
    code = exit_code(app, "종료")
    if code != 0:
        fail(f"종료 ended the program with exit code {code}")
    wait_until(lambda: not is_ours(tool), "종료 to stop the running tool child")
    if icon_files():
        fail(f"종료 left the icon files {icon_files()}")
    print("종료: exit code 0, the tool child stopped, the icon file gone")

    # 2. No tray at all: the close button ends the program through the same quit path.
    stop_watcher(watcher)
    app, _ = start_app()
    close_ends_program(app, "without a tray")
    print("close without a tray: exit code 0")

    # 3. A tray that appears later is used as soon as it is there.
    app, trace = start_app()
    watcher = start_watcher()
    wait_until(registered_items, "the late tray to get the item")
    close_hides_window(app, trace, "once a tray appeared")
    print("late tray: close hides")
    tree = process_tree(app.pid)
    stop(app)
    wait_ended(tree, "the WebKit processes of the stopped program")
    if icon_files():
        fail(f"SIGTERM left the icon files {icon_files()}")
    print("SIGTERM: the icon file gone")
    stop_watcher(watcher)

    # 4. A watcher that no panel uses shows nothing: the close button ends the program, until a
    # host registers.
    watcher = start_watcher("--no-host")
    app, trace = start_app()
    wait_until(registered_items, "the item to register with the hostless watcher")
    close_ends_program(app, "with a hostless watcher")
    app, trace = start_app()
    wait_until(registered_items, "the item to register with the hostless watcher")
    bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher").RegisterStatusNotifierHost(
        "org.kde.StatusNotifierHost-test", dbus_interface="org.kde.StatusNotifierWatcher")
    close_hides_window(app, trace, "once a host registered")
    print("hostless watcher: close ends the program; once a host registers, close hides")
    tree = process_tree(app.pid)
    stop(app)
    wait_ended(tree, "the WebKit processes of the stopped program")
    stop_watcher(watcher)

    # 5. A killed run leaves its icon file, which the next start removes; with the icon
    # installed where the package puts it, the item names it and no file is written.
    watcher = start_watcher()
    app, _ = start_app()
    name, folder = item_icon()
    killed = os.path.join(folder, name + ".png")
    tree = process_tree(app.pid)
    app.expect_end()
    os.kill(app.pid, signal.SIGKILL)
    wait_until(lambda: app.poll() is not None, "the killed program to end")
    wait_ended(tree, "the WebKit processes of the killed program")
    if icon_files() != [killed]:
        fail(f"after the kill the icon files are {icon_files()}, not {[killed]}")
    wait_until(lambda: not registered_items(), "the killed program's item to go")
    app, _ = start_app()
    name, folder = item_icon()
    if icon_files() != [os.path.join(folder, name + ".png")]:
        fail(f"the next start left the icon files {icon_files()}")
    stop(app)
    print("killed: the icon file stays until the next start")

    themes = os.path.join(env.env["XDG_DATA_HOME"], "icons")
    shutil.copytree(opts.icons, os.path.join(themes, "hicolor"))
    wait_until(lambda: not registered_items(), "the stopped program's item to go")
    app, _ = start_app()
    if item_icon() != ("kivo-downloader", "") or icon_files():
        fail(f"with the icon installed the item shows {item_icon()}, files {icon_files()}")
    stop(app)
    shutil.rmtree(themes)
    print("installed: the item names kivo-downloader, no file written")
    print("tray: passed")
except BaseException as e:
    reported(e)
    raise
finally:
    end_limit()
    for process in reversed(started):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    # A tool child that a failure left behind goes too. Its id is
    # killed only while it is still our process: by now it may be another test's.
    for trace in (p for p in os.listdir(env.root) if p.startswith("trace-")):
        for _, entry in read_trace(env.path(trace)):
            if entry.startswith("@tool-child") and is_ours(int(entry.split()[1])):
                os.kill(int(entry.split()[1]), signal.SIGKILL)
    env.close()
