#!/usr/bin/env python3
"""How the set-up brings the current engine: scripts/current-engine with stand-ins for apt-get and
apt-cache that offer packages made here with dpkg-deb, whose engine only answers --version. What
is unpacked, when the archive is asked again, and what is kept when something fails."""
import os
import shutil
import subprocess
import tempfile
import textwrap
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "current-engine")
ARCHIVE = "http://archive.invalid/debian/"

APT_GET = textwrap.dedent("""\
    #!/bin/sh
    printf '%s\\n' "$*" >> "$FAKE/apt.log"
    for a in "$@"; do
      case $a in Dir::Etc::sourcelist=*) cp "${a#*=}" "$FAKE/sources" ;; esac
    done
    for a in "$@"; do
      case $a in
        indextargets) echo "$FAKE_ARCHIVE"; exit 0 ;;
        update) [ -e "$FAKE/offline" ] && { echo 'E: no network' >&2; exit 100; }; exit 0 ;;
        yt-dlp=*) cp "$FAKE/debs/${a#yt-dlp=}.deb" "./yt-dlp_${a#yt-dlp=}_all.deb"; exit ;;
      esac
    done
    exit 1
    """)
APT_CACHE = textwrap.dedent("""\
    #!/bin/sh
    printf '%s\\n' "$*" >> "$FAKE/apt.log"
    echo " yt-dlp | $(cat "$FAKE/offered") | $FAKE_ARCHIVE unstable/main amd64 Packages"
    """)


class CurrentEngine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.fake = os.path.join(self.tmp, "fake")
        self.dir = os.path.join(self.tmp, "build", "engine-current")
        bin_dir = os.path.join(self.fake, "bin")
        os.makedirs(os.path.join(self.fake, "debs"))
        os.makedirs(bin_dir)
        for name, body in (("apt-get", APT_GET), ("apt-cache", APT_CACHE)):
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write(body)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        self.env = {"PATH": bin_dir + ":/usr/bin:/bin", "FAKE": self.fake,
                    "FAKE_ARCHIVE": ARCHIVE}

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def package(self, version, main=None):
        """A yt-dlp package of `version` whose engine prints its version, or runs `main`."""
        tree = os.path.join(self.tmp, "deb-" + version)
        code = os.path.join(tree, "usr", "lib", "python3", "dist-packages", "yt_dlp")
        os.makedirs(code)
        os.makedirs(os.path.join(tree, "DEBIAN"))
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write(f"Package: yt-dlp\nVersion: {version}\nArchitecture: all\n"
                    "Maintainer: x <x@invalid>\nDescription: the engine\n")
        engine = version.split("-")[0]
        with open(os.path.join(code, "__init__.py"), "w") as f:
            f.write("def main():\n    " + (main or f"print({engine!r})") + "\n    return 0\n")
        subprocess.run(["dpkg-deb", "-b", tree, os.path.join(self.fake, "debs", version + ".deb")],
                       check=True, capture_output=True)

    def offer(self, version, **kwargs):
        self.package(version, **kwargs)
        with open(os.path.join(self.fake, "offered"), "w") as f:
            f.write(version)

    def run_setup(self, now=False):
        try:
            os.remove(os.path.join(self.fake, "apt.log"))
        except FileNotFoundError:
            pass
        env = dict(self.env, KIVO_ENGINE_CHECK="now") if now else self.env
        run = subprocess.run(["bash", SCRIPT, self.dir], env=env, capture_output=True, text=True,
                             timeout=120)
        return run.returncode, run.stdout + run.stderr

    def apt_calls(self):
        try:
            with open(os.path.join(self.fake, "apt.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def engine_says(self):
        return subprocess.run([os.path.join(self.dir, "yt-dlp"), "--version"], capture_output=True,
                              text=True, timeout=60).stdout.strip()

    def age_check(self, days):
        stamp = os.path.join(self.dir, "checked")
        then = time.time() - days * 86400
        os.utime(stamp, (then, then))

    def test_first_run_unpacks_and_later_runs_are_cheap(self):
        self.offer("2027.01.02-1")
        code, out = self.run_setup()
        self.assertEqual(code, 0, out)
        self.assertIn("yt-dlp 2027.01.02 (Debian 2027.01.02-1)", out)
        # The unpacked engine runs ahead of the system's own, through a link as the tool folder
        # makes one.
        self.assertEqual(self.engine_says(), "2027.01.02")
        link = os.path.join(self.tmp, "tool-folder-yt-dlp")
        os.symlink(os.path.join(self.dir, "yt-dlp"), link)
        self.assertEqual(subprocess.run([link, "--version"], capture_output=True, text=True,
                                        timeout=60).stdout.strip(), "2027.01.02")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.dir))),
                         ["engine-current", "engine-current.lock"])
        # Its own sources list: the machine's archive, the unstable suite.
        with open(os.path.join(self.fake, "sources")) as f:
            sources = f.read()
        self.assertIn(f"URIs: {ARCHIVE}\nSuites: unstable\nComponents: main\n", sources)
        calls = self.apt_calls()
        self.assertTrue(all("Dir::State::Lists=" + self.dir in c for c in calls[1:]), calls)
        self.assertTrue(any(c.endswith("download yt-dlp=2027.01.02-1") for c in calls), calls)

        # Within the week: no look at the archive at all.
        self.offer("2027.02.03-1")
        code, out = self.run_setup()
        self.assertEqual((code, self.apt_calls()), (0, []), out)
        self.assertEqual(self.engine_says(), "2027.01.02")

        # A week on, the newer package replaces it.
        self.age_check(8)
        code, out = self.run_setup()
        self.assertEqual(code, 0, out)
        self.assertEqual(self.engine_says(), "2027.02.03")

        # Asked at once, with nothing newer: no download, and the look counts as the last one.
        self.age_check(8)
        code, out = self.run_setup(now=True)
        self.assertEqual(code, 0, out)
        self.assertFalse(any("download" in c for c in self.apt_calls()), self.apt_calls())
        self.assertEqual(self.run_setup(), (0, out.splitlines()[-1] + "\n"))
        self.assertEqual(self.apt_calls(), [])

    def test_failures_keep_what_runs(self):
        # Without the archive and without an engine: a clear failure.
        open(os.path.join(self.fake, "offline"), "w").close()
        code, out = self.run_setup()
        self.assertEqual(code, 1, out)
        self.assertIn("apt could not read the unstable archive", out)
        self.assertFalse(os.path.exists(self.dir))
        os.remove(os.path.join(self.fake, "offline"))

        self.offer("2027.01.02-1")
        self.assertEqual(self.run_setup(now=True)[0], 0)
        cases = [
            # what goes wrong, what is said
            ("offline", "apt could not read the unstable archive"),
            ("an engine this Python cannot run", "does not run on Python"),
        ]
        for what, said in cases:
            if what == "offline":
                open(os.path.join(self.fake, "offline"), "w").close()
            else:
                os.remove(os.path.join(self.fake, "offline"))
                self.offer("2027.03.04-1", main="raise SystemExit('needs Python 3.99')")
            code, out = self.run_setup(now=True)
            self.assertEqual(code, 0, what + ": " + out)
            self.assertIn(said, out, what)
            self.assertIn("keeping the one there is", out, what)
            self.assertEqual(self.engine_says(), "2027.01.02", what)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.dir))),
                         ["engine-current", "engine-current.lock"])


if __name__ == "__main__":
    unittest.main()
