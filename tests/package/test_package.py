"""The install and the Debian package: every file in its place under a temporary prefix,
the desktop entry, the AppStream metadata and the manual page as their own validators
see them, the installed program's command line, one version everywhere, and the .deb
with its file list, its control fields and lintian."""
import os
import json
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from game_driver import BINARY_DIR, install_game  # noqa: E402

CPACK = os.environ.get("SNOWHOLD_CPACK", "cpack")

# Every file an install holds, under the prefix. The package holds the same under /usr,
# with the manual page and the changelog gzipped as Debian keeps them.
INSTALLED = [
    "games/snowhold",
    "share/games/snowhold/config.txt",
    "share/games/snowhold/patches.dat",
    "share/games/snowhold/DATA/GFX/Snowhold.bmp",
    "share/games/snowhold/DATA/GFX/canonballmini.bmp",
    "share/games/snowhold/DATA/GFX/ice.bmp",
    "share/games/snowhold/DATA/GFX/madsnowballs.bmp",
    "share/games/snowhold/DATA/GFX/snow.bmp",
    "share/games/snowhold/DATA/GFX/workshop.bmp",
    "share/games/snowhold/DATA/SOUNDS/busted.wav",
    "share/games/snowhold/DATA/SOUNDS/music.mid",
    "share/games/snowhold/DATA/SOUNDS/shoot.wav",
    "share/games/snowhold/DATA/DEMOS/demo1.replay",
    "share/games/snowhold/DATA/DEMOS/demo2.replay",
    "share/applications/snowhold.desktop",
    "share/icons/hicolor/48x48/apps/snowhold.png",
    "share/icons/hicolor/64x64/apps/snowhold.png",
    "share/icons/hicolor/128x128/apps/snowhold.png",
    "share/icons/hicolor/256x256/apps/snowhold.png",
    "share/man/man6/snowhold.6",
    "games/snowhold-scores",
    "share/man/man6/snowhold-scores.6",
    "lib/systemd/system/snowhold-scores.service",
    "share/doc/snowhold/README.md",
    "share/doc/snowhold/docs/screenshot.png",
    "share/doc/snowhold/LICENSE",
    "share/doc/snowhold/copyright",
    "share/doc/snowhold/changelog",
]
PACKAGED_AS = {"share/man/man6/snowhold.6": "share/man/man6/snowhold.6.gz",
               "share/man/man6/snowhold-scores.6": "share/man/man6/snowhold-scores.6.gz",
               "share/doc/snowhold/changelog": "share/doc/snowhold/changelog.gz"}

ISSUE_LINE = re.compile(r"^[EWIP]: ", re.M)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="snowhold-prefix-")
        cls.exe = install_game(cls.prefix)
        cls.elsewhere = tempfile.mkdtemp(prefix="snowhold-elsewhere-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        shutil.rmtree(cls.elsewhere, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def metainfo(self):
        folder = self.path("share/metainfo")
        names = os.listdir(folder)
        self.assertEqual(1, len(names), names)
        self.assertTrue(names[0].endswith(".metainfo.xml"), names)
        return os.path.join(folder, names[0])

    def snowhold(self, *args):
        """The installed program, run from a folder that holds nothing of the game."""
        return run([self.exe, *args], cwd=self.elsewhere)

    def test_every_file_in_its_place(self):
        for relative in INSTALLED:
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        self.assertTrue(os.access(self.exe, os.X_OK))
        for size in (48, 64, 128, 256):
            icon = self.path("share/icons/hicolor/%dx%d/apps/snowhold.png" % (size, size))
            self.assertEqual((size, size), png_size(icon))

    def test_installed_demos_verify_from_elsewhere(self):
        # the verifier finds the installed DATA/ from the program's place, as the game does
        demos = [self.path("share/games/snowhold/DATA/DEMOS/demo%d.replay" % n) for n in (1, 2)]
        verified = self.snowhold("--verify", *demos)
        self.assertEqual(0, verified.returncode, verified.stdout + verified.stderr)
        self.assertEqual(2, verified.stdout.count('"valid":true'), verified.stdout)

    def test_validators_report_nothing(self):
        desktop = run(["desktop-file-validate", self.path("share/applications/snowhold.desktop")])
        self.assertEqual((0, ""), (desktop.returncode, desktop.stdout + desktop.stderr))
        appstream = run(["appstreamcli", "validate", "--no-net", self.metainfo()])
        self.assertEqual(0, appstream.returncode, appstream.stdout)
        self.assertIsNone(ISSUE_LINE.search(appstream.stdout), appstream.stdout)
        # as lintian renders a manual page: any roff or man warning lands on stderr
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        page = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", self.path("share/man/man6/snowhold.6")],
                   env=env)
        self.assertEqual((0, ""), (page.returncode, page.stderr))
        self.assertGreater(len(page.stdout), 2000)

    def test_command_line_of_the_installed_program(self):
        help_text = self.snowhold("--help")
        self.assertEqual((0, ""), (help_text.returncode, help_text.stderr))
        # the installed places, found from the program's own folder
        data = self.path("share/games/snowhold")
        for place in (data + "/config.txt", data + "/DATA", data + "/patches.dat"):
            self.assertIn(place, help_text.stdout)
        version = self.snowhold("--version")
        self.assertEqual(0, version.returncode)
        self.assertRegex(version.stdout, r"^snowhold \d+\.\d+\.\d+\n$")
        wrong = self.snowhold("--bogus")
        self.assertEqual((2, ""), (wrong.returncode, wrong.stdout))
        self.assertEqual("snowhold: unknown option '--bogus'", wrong.stderr.splitlines()[0])
        self.assertTrue(wrong.stderr.splitlines()[1].startswith("Usage: snowhold"), wrong.stderr)

    def test_the_manual_page_names_every_option_of_the_help(self):
        with open(self.path("share/man/man6/snowhold.6")) as f:
            page = f.read().replace("\\-", "-")
        options = re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", self.snowhold("--help").stdout, re.M)
        self.assertIn("--help", options)
        for option in options:
            self.assertIn(option, page)

    def test_the_installed_score_server_verifies_from_any_folder(self):
        server = os.path.join(self.prefix, "games", "snowhold-scores")
        version = run([server, "--version"], cwd=self.elsewhere)
        self.assertEqual((0, "snowhold-scores %s\n" % self.snowhold("--version").stdout.split()[1]),
                         (version.returncode, version.stdout))
        helped = run([server, "--help"], cwd=self.elsewhere)
        self.assertEqual(0, helped.returncode)
        with open(self.path("share/man/man6/snowhold-scores.6")) as f:
            page = f.read().replace("\\-", "-")
        for option in re.findall(r"^\s+(--[\w-]+)", helped.stdout, re.M):
            self.assertIn(option, page)
        self.assertEqual(2, run([server, "--bogus"], cwd=self.elsewhere).returncode)
        # the workers play a replay with the installed DATA/: the test bot's game at five
        # frames a second plays back whole, and is no table game
        sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench", "server"))
        from scores_load import ScoreServer, request
        s = ScoreServer(os.path.dirname(server), os.path.join(self.elsewhere, "scores.sqlite"), cwd=self.elsewhere)
        try:
            with open(os.path.join(os.path.dirname(__file__), "..", "replays", "lost.replay"), "rb") as f:
                status, _, body = request(s.url, "POST", "/api/v1/scores?name=x", f.read())
        finally:
            self.assertEqual(0, s.stop())
            os.unlink(s.log.name)
        self.assertEqual((422, "not a table game"), (status, json.loads(body)["error"]))

    def test_one_version_everywhere(self):
        version = self.snowhold("--version").stdout.split()[1]
        with open(self.path("share/man/man6/snowhold.6")) as f:
            self.assertIn('"snowhold %s"' % version, f.read())
        release = ET.parse(self.metainfo()).getroot().find("releases/release")
        self.assertEqual(version, release.get("version"))
        with open(self.path("share/doc/snowhold/changelog")) as f:
            self.assertTrue(f.readline().startswith("snowhold (%s) " % version))


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="snowhold-deb-")
        made = run([CPACK, "-G", "DEB", "-B", cls.out, "--config", os.path.join(BINARY_DIR, "CPackConfig.cmake")])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = [n for n in os.listdir(cls.out) if n.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.out, debs[0])
        cls.version = run([os.path.join(BINARY_DIR, "snowhold"), "--version"]).stdout.split()[1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def test_name_and_control_fields(self):
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
        self.assertEqual("snowhold_%s_%s.deb" % (self.version, arch), os.path.basename(self.deb))
        self.assertEqual(self.version, self.field("Version"))
        self.assertEqual("games", self.field("Section"))
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        # computed from the libraries the program links
        self.assertRegex(self.field("Depends"), r"(^|, )liballegro4\.4 \(>= ")
        self.assertRegex(self.field("Depends"), r"(^|, )libc6 \(>= ")
        self.assertRegex(self.field("Depends"), r"(^|, )libsdl2-2\.0-0 \(>= ")

    def test_file_list(self):
        listing = run(["dpkg-deb", "-c", self.deb], check=True).stdout
        files = {line.split()[-1] for line in listing.splitlines() if line.startswith("-")}
        for relative in INSTALLED:
            self.assertIn("./usr/" + PACKAGED_AS.get(relative, relative), files)
        self.assertTrue(any(re.fullmatch(r"\./usr/share/metainfo/.+\.metainfo\.xml", f) for f in files), files)
        self.assertRegex(listing, r"-rwxr-xr-x root/root .* \./usr/games/snowhold\n")

    def test_lintian_finds_no_error(self):
        lintian = run(["lintian", "--allow-root", self.deb])
        print(lintian.stdout, end="")
        self.assertEqual([], [line for line in lintian.stdout.splitlines() if line.startswith("E:")])
        self.assertEqual(0, lintian.returncode, lintian.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
