#!/usr/bin/env python3
"""The floors check over a stand-in tree: every spelling of an include that crosses a floor
fails it, in whatever way the compiler would find the header, and headers of the system or of
the file's own floor pass. The real tree passes."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "check-floors")

# The stand-in tree's headers, which the cases include.
HEADERS = ["src/base/result.h", "src/platform/process.h", "src/app/identity.h.in",
           "src/media/progress.h", "src/media/download.h", "src/provision/http.h",
           "src/shell/dispatch.h", "tests/support/fake_app.h", "tests/media/media_env.h"]


def check(tree=None, files=()):
    """Runs the check over the real tree, or over a stand-in one holding HEADERS and the given
    (path, text) files; its exit code and the lines it printed."""
    with tempfile.TemporaryDirectory() as tmp:
        for rel, text in [(h, "#pragma once\n") for h in HEADERS] + list(files):
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, SCRIPT, tree or tmp], capture_output=True,
                             text=True, timeout=60)
        return run.returncode, run.stderr.splitlines() + run.stdout.splitlines()


class CheckFloors(unittest.TestCase):
    def test_includes(self):
        cases = [
            # the including file, its include, the fault line's middle (None: it passes)
            ("src/media/a.cpp", "<provision/http.h>",
             "media includes provision (src/provision/http.h), which stands beside it"),
            ("src/media/a.cpp", '"../provision/http.h"', "media includes provision"),
            ("src/media/a.cpp", '"provision/http.h"', "media includes provision"),
            ("src/provision/a.cpp", "<media/download.h>",
             "provision includes media (src/media/download.h), which stands beside it"),
            ("src/provision/a.cpp", '"../media/download.h"', "provision includes media"),
            ("src/base/a.cpp", "<platform/process.h>",
             "base includes platform (src/platform/process.h), which stands above it"),
            ("src/platform/a.cpp", '"./../shell/dispatch.h"', "platform includes shell"),
            ("tests/media/a_test.cpp", '"../../src/provision/http.h"',
             "media includes provision (src/provision/http.h)"),
            ("tests/base/a_test.cpp", '"../media/media_env.h"',
             "base includes media (tests/media/media_env.h)"),
            # made at build time from a template, found by it
            ("src/base/a.cpp", "<app/identity.h>", "base includes app (src/app/identity.h)"),
            # quoted and in no folder of the tree: the floor it names
            ("src/media/a.cpp", '"provision/made_later.h"',
             "media includes provision (src/provision/made_later.h)"),
            ("src/media/a.cpp", '"config.h"', None),
            # the desktop's libraries
            ("src/media/a.cpp", "<gtk/gtk.h>", "a desktop library below the desktop floor"),
            # within the floor, or below it
            ("src/media/a.cpp", '"./progress.h"', None),
            ("src/media/a.cpp", '"progress.h"', None),
            ("src/media/a.cpp", '"../media/progress.h"', None),
            ("src/media/a.cpp", "<media/progress.h>", None),
            ("src/media/a.cpp", '"../base/result.h"', None),
            ("src/media/a.cpp", "<platform/process.h>", None),
            ("src/shell/a.cpp", '"../provision/http.h"', None),
            ("tests/media/a_test.cpp", '"media_env.h"', None),
            ("tests/media/a_test.cpp", '"../../src/media/download.h"', None),
            ("tests/media/a_test.cpp", '"support/fake_app.h"', None),
            ("tools/a.cpp", "<desktop/window.h>", None),
            ("src/desktop/a.cpp", "<gtk/gtk.h>", None),
            # the system's headers, some named as a floor is
            ("src/base/a.cpp", "<string>", None),
            ("src/base/a.cpp", "<filesystem>", None),
            ("src/base/a.cpp", "<sys/wait.h>", None),
            ("src/base/a.cpp", "<shell/readline.h>", None),
            # system calls above platform live in the files named for the system
            ("src/media/a.cpp", "<unistd.h>", "a system header above platform"),
            ("src/shell/a.cpp", "<sys/wait.h>", "a system header above platform"),
            ("src/media/a_linux.cpp", "<unistd.h>", None),
            ("src/platform/a.cpp", "<unistd.h>", None),
            ("tests/media/a_test.cpp", "<unistd.h>", None),
        ]
        for path, header, fault in cases:
            with self.subTest(path=path, include=header):
                code, lines = check(files=[(path, f"#include {header}\n")])
                if fault is None:
                    self.assertEqual(code, 0, lines)
                    self.assertIn("0 faults", lines[-1])
                else:
                    self.assertEqual(code, 1, lines)
                    self.assertTrue(lines[0].startswith(f"{path}:1: {fault}"), lines)
                    self.assertTrue(lines[0].endswith(f"#include {header}"), lines)
                    self.assertIn("1 faults", lines[-1])

    def test_each_crossing_is_its_own_line(self):
        code, lines = check(files=[
            ("src/media/a.cpp", '#include <provision/http.h>\n#include <string>\n'
                                '#include "../provision/http.h"\n'),
            ("src/provision/b.cpp", '#include "../media/download.h"\n'),
        ])
        self.assertEqual(code, 1)
        self.assertEqual([line.split(": ")[0] for line in lines[:-1]],
                         ["src/media/a.cpp:1", "src/media/a.cpp:3", "src/provision/b.cpp:1"])

    def test_a_folder_that_is_no_floor(self):
        code, lines = check(files=[("src/extra/a.cpp", "#include <string>\n")])
        self.assertEqual(code, 1)
        self.assertTrue(lines[0].startswith("src/extra/a.cpp: src/extra is not a floor"), lines)

    def test_the_real_tree(self):
        code, lines = check(tree=ROOT)
        self.assertEqual(code, 0, lines)
        self.assertRegex(lines[-1], r"^check-floors: [1-9][0-9]* files, 0 faults$")


if __name__ == "__main__":
    unittest.main()
