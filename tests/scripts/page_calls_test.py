#!/usr/bin/env python3
"""The page calls only what the back end has: each command name its code passes to invoke() is
a row of the command table, each facility command it names ("plugin:…|…") has a grant and a
runner, and no runner lacks its grant nor a grant its runner. A misspelled name fails here,
whether or not a page test happens to make that call. The names come from the tables themselves,
printed by kivo-page-names; the page's side is read from web/src, leaving out its tests and the
fake back end (whose COMMANDS tests/shell/dispatch_test.cpp holds against the table, and whose
facilities are held here against the grants and the runners).

page_calls_test.py [KIVO-PAGE-NAMES] [unittest options]"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMES_PROGRAM = os.path.join(ROOT, "build", "default", "tools", "kivo-page-names")
PAGE = os.path.join(ROOT, "web", "src")
FAKE_BACKEND = os.path.join(PAGE, "testing", "fakeBackend.js")

TABLE = "the command table (src/shell/dispatch.cpp)"
GRANTS = "the page's grants (src/shell/acl.cpp)"
RUNNERS = "the facility runners (src/desktop/facilities_linux.cpp)"

# The grants follow a well-known permission set name for name (tests/shell/acl_test.cpp pins
# it), and the desktop runs only what the page uses: these grants have no runner, and the bridge
# answers them "not available in this application". Any other grant needs a runner.
GRANTED_NOT_RUN = {
    "app": "*", "image": "*", "menu": "*", "resources": "*", "tray": "*", "webview": "*",
    "window": "*",
    "dialog": {"message", "save"},
    "event": {"emit", "emit_to"},
    "notification": {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                     "get_active", "get_pending", "list_channels", "permission_state",
                     "register_action_types", "register_listener", "remove_active", "show"},
    "opener": {"open_path", "reveal_item_in_dir"},
    "path": {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve"},
}

SOURCE = re.compile(r"\.(js|jsx|mjs|ts|tsx)$")
TEST_CODE = re.compile(r"(^|/)testing/|\.test\.[^/]+$|(^|/)test-setup\.js$")
# A call of invoke (not its definition, not another object's method), and what it is given.
INVOKE = re.compile(r"(?<![\w$.])(?<!function )invoke\s*\(\s*(?:(['\"])([^'\"\n]*)\1\s*[,)])?")
FACILITY = re.compile(r"(['\"`])(plugin:[^'\"`\n]*)\1")


def names(program):
    """{"command": [...], "grant": [...], "runner": [...]} as the program prints them."""
    run = subprocess.run([program], capture_output=True, text=True, timeout=60, check=True)
    found = {"command": [], "grant": [], "runner": []}
    for line in run.stdout.splitlines():
        kind, _, name = line.partition(" ")
        found[kind].append(name)
    return found


def page_files(folder):
    for parent, dirs, files in os.walk(folder):
        dirs.sort()
        for file in sorted(files):
            rel = os.path.relpath(os.path.join(parent, file), folder).replace(os.sep, "/")
            if SOURCE.search(rel) and not TEST_CODE.search(rel):
                yield rel


def calls(folder, files=None):
    """The page's calls under folder: (file, line, kind, name), kind "command", "facility" or
    "unread" (invoke given a name that is no plain string)."""
    found = []
    for rel in files if files is not None else page_files(folder):
        path = os.path.join(folder, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        shown = os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else rel

        def at(match, group=0):
            return (shown, text.count("\n", 0, match.start(group)) + 1)

        for m in INVOKE.finditer(text):
            if m.group(2) is None:
                found.append(at(m) + ("unread", text[m.end():].split("\n")[0][:40]))
            elif not m.group(2).startswith("plugin:"):
                found.append(at(m, 2) + ("command", m.group(2)))
        for m in FACILITY.finditer(text):
            found.append(at(m, 2) + ("facility", m.group(2)))
    return found


def call_faults(page_calls, known):
    faults = []
    for rel, line, kind, name in page_calls:
        where = f"{rel}:{line}"
        if kind == "unread":
            faults.append(f"{where}: invoke() of a name that is no plain string, which no check "
                          f"can hold against the tables: invoke({name}")
        elif kind == "command" and name not in known["command"]:
            faults.append(f"{where}: invoke('{name}'): no such command in {TABLE}")
        elif kind == "facility":
            if name not in known["grant"]:
                faults.append(f"{where}: {name}: no grant in {GRANTS}")
            if name not in known["runner"]:
                faults.append(f"{where}: {name}: no runner in {RUNNERS}")
    return faults


def split(name):
    facility, _, command = name.removeprefix("plugin:").partition("|")
    return facility, command


def grant_faults(known, not_run=None):
    not_run = GRANTED_NOT_RUN if not_run is None else not_run
    granted, run = set(known["grant"]), set(known["runner"])
    faults = [f"{name}: a runner in {RUNNERS} without a grant in {GRANTS}; the page's call of "
              f"it is refused" for name in known["runner"] if name not in granted]
    for name in known["grant"]:
        facility, command = split(name)
        listed = not_run.get(facility, ())
        if name not in run and listed != "*" and command not in listed:
            faults.append(f"{name}: a grant in {GRANTS} without a runner in {RUNNERS}; the "
                          f"page's call of it is answered 'not available'")
    for facility, listed in sorted(not_run.items()):
        if listed == "*":
            if any(split(name)[0] == facility for name in run):
                faults.append(f"plugin:{facility}|*: listed as granted and not run, but the "
                              f"desktop runs some of it: list its others by name")
            if not any(split(name)[0] == facility for name in granted):
                faults.append(f"plugin:{facility}|*: listed as granted and not run, but none of "
                              f"it is granted")
            continue
        for command in sorted(listed):
            name = f"plugin:{facility}|{command}"
            if name in run or name not in granted:
                faults.append(f"{name}: listed as granted and not run, but it is "
                              f"{'run' if name in run else 'not granted'}")
    return faults


class PageCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.known = names(NAMES_PROGRAM)

    def test_the_tables_are_read(self):
        for kind, found in self.known.items():
            self.assertTrue(found, f"{NAMES_PROGRAM} printed no {kind}")

    def test_the_page_calls_only_what_the_back_end_has(self):
        page_calls = calls(PAGE)
        kinds = {kind for _, _, kind, _ in page_calls}
        self.assertLessEqual({"command", "facility"}, kinds, f"read no calls in {PAGE}")
        self.assertEqual(call_faults(page_calls, self.known), [])

    def test_the_fake_back_end_answers_only_facilities_the_desktop_has(self):
        folder, file = os.path.split(FAKE_BACKEND)
        fake_calls = [c for c in calls(folder, [file]) if c[2] == "facility"]
        self.assertTrue(fake_calls, f"read no facility in {FAKE_BACKEND}")
        self.assertEqual(call_faults(fake_calls, self.known), [])

    def test_every_grant_is_run_and_every_runner_granted(self):
        self.assertEqual(grant_faults(self.known), [])

    def test_a_stand_in_page(self):
        cases = [
            # file, its text, the line and text of its fault (None: it passes)
            ("hooks/useLookup.js", "invoke('get_video_inf', { url });",
             1, f"invoke('get_video_inf'): no such command in {TABLE}"),
            ("App.jsx", 'invoke("cancel_downlod").catch(() => {});',
             1, f"invoke('cancel_downlod'): no such command in {TABLE}"),
            ("hooks/useSetup.js",
             "await invoke('setup_binaries');\nawait invoke(\n  'setup_binares',\n);",
             3, f"invoke('setup_binares'): no such command in {TABLE}"),
            ("bridge.js", "return invoke('plugin:dialog|opne', { options });",
             1, f"plugin:dialog|opne: no grant in {GRANTS}"),
            ("bridge.js", "return invoke('plugin:dialog|opne', { options });",
             1, f"plugin:dialog|opne: no runner in {RUNNERS}"),
            ("bridge.js", "return invoke('plugin:window|title');",
             1, f"plugin:window|title: no runner in {RUNNERS}"),
            ("lib/clip.js", "\nconst WRITE = 'plugin:clipboard-manager|write_text';",
             2, f"plugin:clipboard-manager|write_text: no grant in {GRANTS}"),
            ("lib/open.js", "invoke(`open_${kind}`, { path });",
             1, "invoke() of a name that is no plain string"),
            ("lib/open.js", "invoke(name, args);", 1, "invoke() of a name that is no plain string"),
            ("lib/open.js", "invoke('open_' + kind);",
             1, "invoke() of a name that is no plain string"),
            # what the tables have
            ("hooks/useLookup.js", "invoke('get_video_info', { url });", None, None),
            ("hooks/useQueue.js",
             "shorts\n  ? invoke('generate_shorts', {})\n  : invoke(\"download_video\");",
             None, None),
            ("bridge.js",
             "export function invoke(cmd, args = {}) {}\ninvoke('plugin:dialog|open');",
             None, None),
            ("bridge.js", "const id = await invoke('plugin:event|listen', { event });", None, None),
            # tests and the fake back end are not the page's code
            ("App.queue.test.jsx", "invoke('get_video_inf');", None, None),
            ("testing/fakeBackend.js", "'plugin:dialog|opne': () => null,", None, None),
            ("test-setup.js", "invoke('nothing');", None, None),
        ]
        for file, text, line, fault in cases:
            with self.subTest(file=file, text=text):
                with tempfile.TemporaryDirectory() as page:
                    os.makedirs(os.path.dirname(os.path.join(page, file)), exist_ok=True)
                    with open(os.path.join(page, file), "w", encoding="utf-8") as f:
                        f.write(text + "\n")
                    faults = call_faults(calls(page), self.known)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertTrue(any(f.startswith(f"{file}:{line}: {fault}") for f in faults),
                                    faults)

    def test_stand_in_grants_and_runners(self):
        granted = ["plugin:dialog|open", "plugin:dialog|save", "plugin:tray|new"]
        not_run = {"dialog": {"save"}, "tray": "*"}
        cases = [
            # runners, the faults' beginnings
            (["plugin:dialog|open"], []),
            (["plugin:dialog|open", "plugin:dialog|ask"],
             ["plugin:dialog|ask: a runner in the facility runners"]),
            ([], ["plugin:dialog|open: a grant in the page's grants (src/shell/acl.cpp) without"]),
            (["plugin:dialog|open", "plugin:dialog|save"],
             ["plugin:dialog|save: listed as granted and not run, but it is run"]),
            (["plugin:dialog|open", "plugin:tray|new"],
             ["plugin:tray|*: listed as granted and not run, but the desktop runs some"]),
        ]
        for runners, expected in cases:
            with self.subTest(runners=runners):
                faults = grant_faults({"grant": granted, "runner": runners}, not_run)
                self.assertEqual([f[:len(e)] for f, e in zip(faults, expected)], expected)
                self.assertEqual(len(faults), len(expected), faults)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        NAMES_PROGRAM = sys.argv.pop(1)
    unittest.main()
