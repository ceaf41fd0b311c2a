"""The tests' own tray on the private session bus: fake_watcher.py as the StatusNotifierWatcher
(and host), and the application's item and menu as a panel sees them over D-Bus."""

import os
import subprocess
import sys
import time

import dbus

from harness import wait_until

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
HERE = os.path.dirname(os.path.abspath(__file__))


def start_watcher(bus, env, *extra):
    """fake_watcher.py, once it owns the watcher's name; the caller ends it (stop_watcher)."""
    ready = env.path(f"watcher-ready-{time.monotonic_ns()}")
    watcher = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_watcher.py"), ready,
                                *extra])
    wait_until(lambda: bus.name_has_owner(WATCHER), "the tray's watcher to own its bus name")
    return watcher


def stop_watcher(bus, watcher):
    """Ends the watcher and waits until the bus has dropped its name, which is what the next
    application asks about."""
    if watcher.poll() is None:
        watcher.terminate()
    wait_until(lambda: watcher.poll() is not None, f"the watcher {watcher.pid} to end")
    wait_until(lambda: not bus.name_has_owner(WATCHER), "the bus to drop the watcher's name")


def registered_items(bus):
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    return list(watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                            dbus_interface=dbus.PROPERTIES_IFACE))


def item_object(bus, item):
    """The item's object from its registration ("service/path")."""
    cut = item.index("/")
    return bus.get_object(item[:cut], item[cut:])


def menu_entries(menu):
    _, layout = menu.GetLayout(0, -1, [], dbus_interface=MENU)
    entries = []
    for child in layout[2]:
        item_id, props = int(child[0]), child[1]
        entries.append((item_id, str(props.get("type", "standard")), str(props.get("label", "")),
                        bool(props.get("enabled", True)), bool(props.get("visible", True))))
    return entries


def click(menu, entries, label):
    item_id = next(e[0] for e in entries if e[2] == label)
    menu.Event(item_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
               dbus_interface=MENU)


def choose_in_menu(bus, label):
    """Clicks the menu item `label` of the one registered item, as a panel does."""
    items = wait_until(lambda: registered_items(bus), "the tray item to register")
    item = item_object(bus, str(items[0]))
    props = item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
    menu = bus.get_object(item.bus_name, str(props["Menu"]))
    click(menu, menu_entries(menu), label)
