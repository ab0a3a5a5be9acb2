"""`snowhold --verify`: one JSON line a replay, read by a real JSON parser; the exit
statuses; the standard input; no DISPLAY, no sound device and an empty home, which stays
empty; file names that are not plain text still give valid JSON."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import EXE, SOURCE_DIR  # noqa: E402

REPLAYS = os.path.join(SOURCE_DIR, "tests", "replays")
DEMOS = os.path.join(SOURCE_DIR, "DATA", "DEMOS")
FIELDS = {"file", "valid", "score", "level", "life", "shots", "busted", "steps", "game_seconds", "game_version",
          "rates", "sha256", "jumped"}


class Verify(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="snowhold-verify-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        # nothing to show on and nothing to play through: no DISPLAY, and ALSA pointed at a
        # configuration that names no device
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "ALSA_CONFIG_PATH": os.path.join(self.home, "no-such-asound.conf")}

    def verify(self, *args, stdin=None):
        return subprocess.run([EXE, "--verify", *args], cwd=SOURCE_DIR, env=self.env, input=stdin,
                              capture_output=True, timeout=120)

    def reports(self, result):
        lines = result.stdout.decode().splitlines()
        return [json.loads(line) for line in lines]

    def test_every_recorded_game_and_demo_is_valid_and_no_file_is_touched(self):
        files = [os.path.join(folder, name) for folder in (REPLAYS, DEMOS) for name in sorted(os.listdir(folder))]
        result = self.verify(*files)
        self.assertEqual(0, result.returncode, result.stderr.decode())
        reports = self.reports(result)
        self.assertEqual(files, [r["file"] for r in reports])
        for r in reports:
            self.assertTrue(r["valid"], r)
            self.assertEqual(FIELDS, set(r), "a valid report has no reason")
            self.assertEqual({"draw_usec", "logic_usec", "cpu_mode"}, set(r["rates"]))
            self.assertRegex(r["sha256"], "^[0-9a-f]{64}$")
        by_name = {os.path.basename(r["file"]): r for r in reports}
        self.assertTrue(by_name["jump.replay"]["jumped"])
        self.assertFalse(by_name["won.replay"]["jumped"])
        self.assertEqual({"draw_usec": 20000, "logic_usec": 10000, "cpu_mode": -2}, by_name["demo1.replay"]["rates"])
        self.assertEqual([], os.listdir(self.home), "no settings, high scores or last.replay")

    def test_standard_input_and_bad_files(self):
        with open(os.path.join(REPLAYS, "lost.replay"), "rb") as f:
            lost = f.read()
        from_stdin = self.verify("-", stdin=lost)
        self.assertEqual(0, from_stdin.returncode, from_stdin.stderr.decode())
        [r] = self.reports(from_stdin)
        self.assertEqual("-", r["file"])
        self.assertTrue(r["valid"])
        self.assertEqual(-1, r["life"])

        # a name with a quote, a backslash, a line end and a byte that is not UTF-8
        folder = tempfile.mkdtemp(prefix="snowhold-verify-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        odd = os.path.join(folder.encode(), b'a "quoted"\\\n\xff.replay')
        with open(odd, "wb") as f:
            f.write(lost)
        text = os.path.join(folder, "notes.replay")
        with open(text, "w") as f:
            f.write("score 100\n")
        mixed = subprocess.run([EXE.encode(), b"--verify", odd, text.encode(), os.path.join(folder, "none").encode()],
                               cwd=SOURCE_DIR, env=self.env, capture_output=True, timeout=120)
        self.assertEqual(1, mixed.returncode, "one file not valid gives 1")
        reports = self.reports(mixed)
        self.assertEqual(3, len(reports))
        self.assertEqual(folder + '/a "quoted"\\\n\ufffd.replay', reports[0]["file"])
        self.assertTrue(reports[0]["valid"])
        self.assertEqual((False, "not a Snowhold replay"), (reports[1]["valid"], reports[1]["reason"]))
        self.assertFalse(reports[2]["valid"])
        self.assertIn("cannot open", reports[2]["reason"])

    def test_usage_errors_give_2(self):
        for args, says in ((["--verify"], "needs one replay file"),
                           (["--verify", "--windowed", "x.replay"], "--verify cannot go with --windowed"),
                           (["--verify", "--replay", "a", "b"], "--verify cannot go with --replay"),
                           (["--verify", "--frobnicate", "x.replay"], "unknown option '--frobnicate'"),
                           (["x.replay"], "unexpected argument")):
            result = subprocess.run([EXE, *args], cwd=SOURCE_DIR, env=self.env, capture_output=True, timeout=60)
            self.assertEqual(2, result.returncode, args)
            self.assertIn(says, result.stderr.decode(), args)
            self.assertEqual(b"", result.stdout, args)


if __name__ == "__main__":
    unittest.main()
