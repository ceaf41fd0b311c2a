#!/usr/bin/env python3
"""How the set-up brings the current engine: scripts/current-engine with the real apt against a
stand-in for Debian's unstable archive on a loopback port, signed with a key made here, offering
packages made here with dpkg-deb whose engine only answers --version. What is unpacked, what the
archive is asked and when, what is kept when something fails, and that the machine is left alone."""
import functools
import hashlib
import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "current-engine")
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()
CODE = "usr/lib/python3/dist-packages/yt_dlp"
INRELEASE = "/debian/dists/unstable/InRelease"
PACKAGES = f"/debian/dists/unstable/main/binary-{ARCH}/Packages"
# Each index the stand-in publishes is dated ten minutes after the one before, the first two days
# back, so that If-Modified-Since tells them apart however fast the tests run.
EPOCH = int(time.time()) - 2 * 86400


def setUpModule():
    global KEYS, KEYRING
    KEYS = tempfile.mkdtemp()
    os.chmod(KEYS, 0o755)  # apt checks the signature as its own user
    KEYRING = os.path.join(KEYS, "archive.gpg")
    gpg("--quick-generate-key", "Kivo stand-in archive", "ed25519", "sign", "never")
    gpg("--export", "--output", KEYRING)


def tearDownModule():
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=dict(os.environ, GNUPGHOME=KEYS),
                   capture_output=True)
    shutil.rmtree(KEYS)


def gpg(*args):
    subprocess.run(["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", "",
                    *args], env=dict(os.environ, GNUPGHOME=KEYS), check=True, capture_output=True)


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        self.asked = self.path
        # Asked as a proxy is: with the whole address.
        self.path = urllib.parse.urlsplit(self.path).path
        super().do_GET()

    def send_response(self, code, message=None):
        self.server.requests.append((self.asked, self.headers.get("If-Modified-Since"), code))
        super().send_response(code, message)

    def log_message(self, *args):
        pass


class StandIn:
    """Debian's unstable archive as apt reads it: a signed InRelease naming one Packages index,
    the packages in the pool, Last-Modified and If-Modified-Since as a mirror answers them."""

    def __init__(self, root):
        self.root = root
        self.generation = 0
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=root))
        self.server.requests = []
        self.url = f"http://127.0.0.1:{self.server.server_port}/debian/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def requests(self):
        """What was asked since the last call: (path, If-Modified-Since, status)."""
        asked, self.server.requests[:] = list(self.server.requests), []
        return [(urllib.parse.urlsplit(a).path, ims, code) for a, ims, code in asked]

    def publish(self, version, deb, served=None):
        """Offers `deb` as yt-dlp `version`; the pool holds `served` instead when given."""
        with open(deb, "rb") as f:
            body = f.read()
        pool = f"pool/main/y/yt-dlp/yt-dlp_{version}_all.deb"
        os.makedirs(os.path.dirname(self.path(pool)), exist_ok=True)
        shutil.copyfile(served or deb, self.path(pool))
        packages = (f"Package: yt-dlp\nVersion: {version}\nArchitecture: all\n"
                    "Maintainer: x <x@invalid>\nDescription: the engine\n"
                    f"Filename: {pool}\nSize: {len(body)}\n"
                    f"SHA256: {hashlib.sha256(body).hexdigest()}\n").encode()
        index = f"main/binary-{ARCH}/Packages"
        os.makedirs(os.path.dirname(self.path("dists/unstable/" + index)), exist_ok=True)
        with open(self.path("dists/unstable/" + index), "wb") as f:
            f.write(packages)
        self.generation += 1
        when = EPOCH + self.generation * 600
        release = self.path("dists/unstable/Release")
        with open(release, "w") as f:
            f.write("Origin: Debian\nLabel: Debian\nSuite: unstable\nCodename: sid\n"
                    f"Date: {time.strftime('%a, %d %b %Y %H:%M:%S UTC', time.gmtime(when))}\n"
                    f"Architectures: {ARCH}\nComponents: main\nSHA256:\n"
                    f" {hashlib.sha256(packages).hexdigest()} {len(packages)} {index}\n")
        inrelease = self.path("dists/unstable/InRelease")
        gpg("--yes", "--clearsign", "--output", inrelease, release)
        os.utime(inrelease, (when, when))

    def path(self, name):
        return os.path.join(self.root, "debian", name)


class CurrentEngine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        # Reachable for apt's own user, which fetches the lists when apt runs as root.
        os.chmod(self.tmp, 0o755)
        self.archive = StandIn(os.path.join(self.tmp, "archive"))
        self.dir = os.path.join(self.tmp, "build", "engine-current")
        self.env = {"PATH": "/usr/bin:/bin", "KIVO_ENGINE_ARCHIVE": self.archive.url,
                    "KIVO_ENGINE_KEYRING": KEYRING}

    def tearDown(self):
        self.archive.close()
        shutil.rmtree(self.tmp)

    def package(self, version, main=None, code=CODE, truncate=False):
        """A yt-dlp package of `version` whose engine prints its version, or runs `main`."""
        tree = os.path.join(self.tmp, "tree-" + version)
        shutil.rmtree(tree, ignore_errors=True)
        os.makedirs(os.path.join(tree, code))
        os.makedirs(os.path.join(tree, "DEBIAN"))
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write(f"Package: yt-dlp\nVersion: {version}\nArchitecture: all\n"
                    "Maintainer: x <x@invalid>\nDescription: the engine\n")
        engine = version.split("-")[0]
        with open(os.path.join(tree, code, "__init__.py"), "w") as f:
            f.write("def main():\n    " + (main or f"print({engine!r})") + "\n    return 0\n")
        deb = os.path.join(self.tmp, f"yt-dlp_{version}.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True,
                       capture_output=True)
        if truncate:
            os.truncate(deb, os.path.getsize(deb) // 2)
        return deb

    def offer(self, version, served=None, **kwargs):
        self.archive.publish(version, self.package(version, **kwargs), served)

    def run_script(self, now=False, dir=None, env=(), prefix=()):
        env = dict(self.env, **dict(env), **({"KIVO_ENGINE_CHECK": "now"} if now else {}))
        run = subprocess.run([*prefix, "bash", SCRIPT, dir or self.dir], env=env, cwd=self.tmp,
                             capture_output=True, text=True, timeout=300)
        return run.returncode, run.stdout, run.stderr

    def engine_says(self, dir=None):
        return subprocess.run([os.path.join(dir or self.dir, "yt-dlp"), "--version"],
                              capture_output=True, text=True, timeout=60).stdout.strip()

    def age_check(self, days):
        then = time.time() - days * 86400
        os.utime(os.path.join(self.dir, "checked"), (then, then))

    def build_folder(self, dir=None):
        return sorted(os.listdir(os.path.dirname(dir or self.dir)))

    def test_first_run_unpacks_and_later_runs_are_cheap(self):
        self.offer("2027.01.02-1")
        # The folder given as the set-up's callers may give it: relative.
        code, out, err = self.run_script(dir=os.path.relpath(self.dir, self.tmp))
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn(f"yt-dlp 2027.01.02 (Debian 2027.01.02-1) in {self.dir}\n", out)
        # The unpacked engine runs ahead of the system's own, through a link as the tool folder
        # makes one.
        self.assertEqual(self.engine_says(), "2027.01.02")
        link = os.path.join(self.tmp, "tool-folder-yt-dlp")
        os.symlink(os.path.join(self.dir, "yt-dlp"), link)
        self.assertEqual(subprocess.run([link, "--version"], capture_output=True, text=True,
                                        timeout=60).stdout.strip(), "2027.01.02")
        self.assertEqual(self.build_folder(),
                         ["engine-current", "engine-current.lists", "engine-current.lock"])
        asked = self.archive.requests()
        self.assertIn((INRELEASE, None, 200), asked)
        self.assertIn((PACKAGES, None, 200), asked)
        self.assertIn(("/debian/pool/main/y/yt-dlp/yt-dlp_2027.01.02-1_all.deb", None, 200), asked)

        # Within the week: no look at the archive at all.
        self.offer("2027.02.03-1")
        code, out, err = self.run_script()
        self.assertEqual((code, err, self.archive.requests()), (0, "", []), out)
        self.assertEqual(self.engine_says(), "2027.01.02")

        # A week on, the newer package replaces it.
        self.age_check(8)
        code, out, err = self.run_script()
        self.assertEqual((code, err), (0, ""), out)
        self.assertEqual(self.engine_says(), "2027.02.03")
        paths = [path for path, _, code in self.archive.requests() if code == 200]
        self.assertIn(PACKAGES, paths)

        # Asked at once, with nothing newer: the kept lists make it one conditional request, which
        # the unchanged archive answers with 304, and the look counts as the last one.
        code, out, err = self.run_script(now=True)
        self.assertEqual((code, err), (0, ""), out)
        [(path, since, status)] = self.archive.requests()
        self.assertEqual((path, status), (INRELEASE, 304))
        self.assertIsNotNone(since)
        self.assertEqual(self.run_script(), (0, out, ""))
        self.assertEqual(self.archive.requests(), [])

    def test_a_package_that_fails_keeps_the_engine_there_is(self):
        good = self.package("2027.01.02-1")
        cases = [
            # what is wrong with the newer package, what is said
            ("cannot be unpacked", dict(truncate=True), "cannot be unpacked"),
            ("its engine moved", dict(code="usr/share/yt-dlp/yt_dlp"),
             "holds no engine in /" + CODE),
            ("its engine prints no version", dict(main="pass"), "prints no version"),
            ("its engine needs another Python", dict(main="raise SystemExit('needs Python 3.99')"),
             "does not run on Python 3"),
            ("the archive serves another file", dict(served=good), "could not download yt-dlp"),
        ]
        for n, (what, kwargs, said) in enumerate(cases):
            with self.subTest(what):
                self.archive.publish("2027.01.02-1", good)
                self.assertEqual(self.run_script(now=True)[0], 0)
                self.offer(f"2027.03.0{n}-1", **kwargs)
                code, out, err = self.run_script(now=True)
                self.assertEqual(code, 0, out + err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(said, err)
                self.assertTrue(err.rstrip().endswith("; keeping the one there is"), err)
                self.assertEqual(self.engine_says(), "2027.01.02")
                self.assertEqual(self.build_folder(),
                                 ["engine-current", "engine-current.lists", "engine-current.lock"])

                # With no engine in place, the same line and a failure.
                fresh = os.path.join(self.tmp, f"fresh-{n}", "engine-current")
                code, out, err2 = self.run_script(now=True, dir=fresh)
                self.assertEqual(code, 1, out + err2)
                self.assertEqual(err2, err.replace(self.dir, fresh).replace(
                    "; keeping the one there is", ""))
                self.assertEqual(self.build_folder(fresh),
                                 ["engine-current.lists", "engine-current.lock"])

    def test_an_unreachable_archive_is_named_with_apt_s_reason(self):
        self.offer("2027.01.02-1")
        refused = socket.socket()  # bound but never listening: connections to it are refused
        refused.bind(("127.0.0.1", 0))
        self.addCleanup(refused.close)
        refused_url = f"http://127.0.0.1:{refused.getsockname()[1]}/debian/"
        has_unshare = os.geteuid() == 0 and subprocess.run(
            ["unshare", "-n", "true"], capture_output=True).returncode == 0
        cases = [
            # how it is out of reach, where the archive is, run with, what apt says
            ("a refused port", refused_url, (), "Connection refused"),
            ("no network", self.archive.url, ("unshare", "-n"), "Network is unreachable"),
        ]
        # A German desktop's set-up: apt's lines are read all the same.
        german = {"LANGUAGE": "de", "LANG": "C.UTF-8"}
        for what, url, prefix, reason in cases:
            with self.subTest(what):
                if prefix and not has_unshare:
                    self.skipTest("unshare -n needs root")
                fresh = os.path.join(self.tmp, "fresh-" + what, "engine-current")
                code, out, err = self.run_script(dir=fresh, prefix=prefix,
                                                 env=dict(german, KIVO_ENGINE_ARCHIVE=url))
                self.assertEqual(code, 1, out + err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(
                    f"current-engine: the unstable archive at {url} could not be read: "
                    f"{url.rstrip('/')} unstable "), err)
                self.assertIn(reason, err)
                self.assertFalse(os.path.exists(fresh))

                self.assertEqual(self.run_script(now=True)[0], 0)
                code, out, err = self.run_script(now=True, prefix=prefix,
                                                 env=dict(german, KIVO_ENGINE_ARCHIVE=url))
                self.assertEqual(code, 0, out + err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(reason, err)
                self.assertTrue(err.rstrip().endswith("; keeping the one there is"), err)
                self.assertEqual(self.engine_says(), "2027.01.02")

    def test_the_machine_is_left_alone(self):
        """The run in a mount namespace of its own, where /etc, /var/lib, /var/cache and the home
        folder are overlays: their upper layers hold what the run changed there (each file's
        path, size and time, a removed file as a mark), which other processes cannot add to."""
        if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"],
                                               capture_output=True).returncode != 0:
            self.skipTest("a mount namespace needs root")
        self.offer("2027.01.02-1")
        layer = os.path.join(self.tmp, "etc-layer")
        conf_d = os.path.join(layer, "apt", "apt.conf.d")
        os.makedirs(conf_d)
        # The machine's proxy is the way to its archive: the stand-in answers as one.
        proxy = f"http://127.0.0.1:{self.archive.server.server_port}/"
        # What a machine's apt configuration can make run or write: each leaves a mark in
        # /etc/kivo-ran, which apt's own user may write too.
        os.makedirs(os.path.join(layer, "kivo-ran"))
        os.chmod(os.path.join(layer, "kivo-ran"), 0o1777)
        detect = os.path.join(layer, "kivo-proxy-detect")
        with open(detect, "w") as f:
            f.write(f"#!/bin/sh\ntouch /etc/kivo-ran/proxy-detect\necho {proxy}\n")
        os.chmod(detect, 0o755)
        hooks = ["APT::Update::Pre-Invoke", "APT::Update::Post-Invoke",
                 "APT::Update::Post-Invoke-Success", "DPkg::Pre-Invoke", "DPkg::Post-Invoke",
                 "DPkg::Pre-Install-Pkgs", "APT::Update::Auth-Failure",
                 "Binary::apt-get::APT::Update::Pre-Invoke"]
        with open(os.path.join(conf_d, "00kivo-test"), "w") as f:
            for hook in hooks:
                f.write(f'{hook} {{ "touch /etc/kivo-ran/{hook.replace(":", "_")}"; }};\n')
            f.write('Dir::Cache::pkgcache "pkgcache.bin";\n'
                    'Dir::Cache::srcpkgcache "srcpkgcache.bin";\n'
                    'Acquire::http::Proxy-Auto-Detect "/etc/kivo-proxy-detect";\n'
                    f'Acquire::http::Proxy "{proxy}";\n')
        # The machine's sources name the archive, which only the proxy reaches.
        codename = subprocess.run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"],
                                  capture_output=True, text=True).stdout.strip()
        sources = {}
        for suite in (codename, "unstable"):
            sources[suite] = os.path.join(self.tmp, "sources-" + suite)
            os.makedirs(sources[suite])
            with open(os.path.join(sources[suite], "debian.sources"), "w") as f:
                f.write(f"Types: deb\nURIs: http://archive.invalid/debian\nSuites: {suite}\n"
                        f"Components: main\nSigned-By: {KEYRING}\n")

        # The hooks as the machine's apt takes them; read alone, for the archive's unstable suite,
        # they run and leave their marks.
        hooks_alone = os.path.join(self.tmp, "hooks-alone.conf")
        os.makedirs(os.path.join(self.tmp, "lists", "partial"))
        with open(hooks_alone, "w") as f:
            f.write(f'Dir::Etc::parts "{conf_d}";\nDir::Etc::main "/dev/null";\n'
                    f'Dir::Etc::sourcelist "/dev/null";\n'
                    f'Dir::Etc::sourceparts "{sources["unstable"]}";\n'
                    f'Dir::State::Lists "{self.tmp}/lists";\n')
        code, out, changes = self.in_namespace(
            layer, sources[codename], ["sh", "-c", f'apt-config dump | grep -F kivo-ran/; '
                                         f'APT_CONFIG={hooks_alone} apt-get -qq update'])
        self.assertEqual(code, 0, out)
        for hook in hooks:
            self.assertIn(f"{hook}:: \"touch /etc/kivo-ran/", out)
        for ran in ("APT__Update__Pre-Invoke", "APT__Update__Post-Invoke-Success",
                    "Binary__apt-get__APT__Update__Pre-Invoke", "proxy-detect"):
            self.assertIn("/etc/kivo-ran/" + ran, " ".join(changes))

        env = {k: v for k, v in self.env.items() if k != "KIVO_ENGINE_ARCHIVE"}
        code, out, changes = self.in_namespace(layer, sources[codename], ["bash", SCRIPT, self.dir],
                                               env)
        self.assertEqual(changes, [])
        self.assertEqual(code, 0, out)
        self.assertEqual(self.engine_says(), "2027.01.02")
        self.assertIn("the unstable archive at http://archive.invalid/debian/", out)
        self.assertIn("http://archive.invalid/debian/dists/unstable/InRelease",
                      [asked for asked, _, _ in self.archive.server.requests])

    def in_namespace(self, etc_layer, sources, command, env=None):
        """Runs `command` where the trees are overlays, `etc_layer` under /etc and `sources` as
        the machine's apt sources; its exit code and output, and the trees' changed files."""
        trees = ["/etc", "/var/lib", "/var/cache"]
        home = os.path.realpath(os.path.expanduser("~"))
        if home != "/" and not self.tmp.startswith(home + "/"):
            trees.append(home)
        layers = os.path.join(self.tmp, "layers")
        os.mkdir(layers)
        script = ['set -e', f'mount -t tmpfs tmpfs {layers}']
        for n, tree in enumerate(trees):
            lower = f"{etc_layer}:{tree}" if tree == "/etc" else tree
            script += [f"mkdir {layers}/{n} {layers}/{n}/upper {layers}/{n}/work",
                       f"mount -t overlay overlay -o lowerdir={lower},upperdir={layers}/{n}/upper,"
                       f"workdir={layers}/{n}/work {tree}"]
        script += [f"mount --bind {sources} /etc/apt/sources.list.d",
                   "if [ -e /etc/apt/sources.list ]; then",
                   "  mount --bind /dev/null /etc/apt/sources.list",
                   "fi",
                   'code=0; "$@" >"$OUT" 2>&1 || code=$?',
                   f'for n in $(ls {layers}); do'
                   f' (cd {layers}/$n/upper && find . -mindepth 1 -printf "$n %P %s %T@\\n"); done',
                   'exit $code']
        out_file = os.path.join(self.tmp, "namespace.out")
        run = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                              "\n".join(script), "sh", *command],
                             env=dict(env or self.env, OUT=out_file), capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(run.stderr, "")
        shutil.rmtree(layers)
        with open(out_file) as f:
            out = f.read()
        changes = []
        for line in run.stdout.splitlines():
            n, rest = line.split(" ", 1)
            path = os.path.join(trees[int(n)], rest)
            if not path.startswith(self.tmp + "/"):
                changes.append(path)
        return run.returncode, out, changes


if __name__ == "__main__":
    unittest.main()
