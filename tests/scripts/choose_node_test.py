#!/usr/bin/env python3
"""Which Node.js the set-up picks, for nodes of many versions on PATH (fake ones that only
answer -v), read against the accepts line of web/node-toolchain."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "choose-node")
BASH = shutil.which("bash")


def toolchain():
    values = {}
    with open(os.path.join(ROOT, "web", "node-toolchain"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition(" ")
            if key in ("accepts", "node", "npm"):
                values[key] = value
    return values


def choose(node_says, npm=True, accepts=None):
    """Runs choose-node on a PATH holding only a fake node (printing node_says, or none at
    all when None) and a fake npm; a given accepts line replaces the project's."""
    with tempfile.TemporaryDirectory() as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        fakes = {"npm": "echo 11.0.0"} if npm else {}
        if node_says is not None:
            fakes["node"] = f"echo '{node_says}'"
        for name, body in fakes.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(f"#!{BASH}\n{body}\n")
            os.chmod(path, 0o755)
        script = SCRIPT
        if accepts is not None:
            # A copy of the layout with its own toolchain file.
            os.makedirs(os.path.join(tmp, "scripts"))
            os.makedirs(os.path.join(tmp, "web"))
            script = shutil.copy(SCRIPT, os.path.join(tmp, "scripts"))
            with open(os.path.join(tmp, "web", "node-toolchain"), "w", encoding="utf-8") as f:
                f.write(f"# a comment\naccepts {accepts}\nnode 26.15.0\nnpm 11.21.3\n")
        run = subprocess.run([BASH, script], env={"PATH": bin_dir}, capture_output=True,
                             text=True, timeout=30)
        return run.returncode, run.stdout.strip(), run.stderr.strip()


class ChooseNode(unittest.TestCase):
    def test_versions_on_path(self):
        pinned = "pinned {node} {npm}".format(**toolchain())
        cases = [
            # what node -v says, what is chosen
            ("v26.15.0", "path 26.15.0"),
            ("v24.0.0", "path 24.0.0"),
            ("v22.13.0", "path 22.13.0"),
            ("v22.20.1", "path 22.20.1"),
            ("v20.19.0", "path 20.19.0"),
            ("v20.20.2", "path 20.20.2"),
            ("v20.18.3", pinned),   # too old for Vite and jsdom
            ("v22.12.0", pinned),   # jsdom needs 22.13
            ("v21.7.3", pinned),    # an odd line none of the tools accept
            ("v23.11.0", pinned),
            ("v18.19.0", pinned),   # Debian 12's own
            ("v10.24.0", pinned),
            ("v24.0.0-rc.1", pinned),
            ("v24.0", pinned),
            ("", pinned),
            ("garbage", pinned),
            (None, pinned),
        ]
        for says, expected in cases:
            with self.subTest(node=says):
                rc, out, err = choose(says)
                self.assertEqual((rc, out), (0, expected), err)

    def test_a_node_without_npm_is_not_used(self):
        rc, out, _ = choose("v24.1.0", npm=False)
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("pinned "), out)

    def test_accepts_terms(self):
        cases = [
            # accepts line, node -v, chosen kind
            (">=24.0.0", "v24.0.0", "path"),
            (">=24.0.0", "v23.99.99", "pinned"),
            ("^20.19.0", "v20.19.10", "path"),
            ("^20.19.0", "v20.100.0", "path"),
            ("^20.19.0", "v21.0.0", "pinned"),
            ("^20.19.0", "v20.9.0", "pinned"),  # numeric, not text, order
            ("^20.19.0||>=24.1.2", "v24.1.10", "path"),
            ("  ^20.19.0   ||   >=24.1.2  ", "v24.1.1", "pinned"),
        ]
        for accepts, says, kind in cases:
            with self.subTest(accepts=accepts, node=says):
                rc, out, err = choose(says, accepts=accepts)
                self.assertEqual((rc, out.split(" ")[0]), (0, kind), err)

    def test_an_unreadable_accepts_line_is_an_error(self):
        for accepts in ["~24.0.0", ">24.0.0", "24", "^24.x"]:
            with self.subTest(accepts=accepts):
                rc, out, err = choose("v24.0.0", accepts=accepts)
                self.assertEqual((rc, out), (2, ""))
                self.assertIn("cannot read", err)


if __name__ == "__main__":
    sys.exit(unittest.main())
