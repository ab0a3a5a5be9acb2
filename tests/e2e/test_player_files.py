"""The player's files against what a real session does to them: two games on one account
at once (each in its own X display), a disk on which every write fails, and Ctrl-C or
SIGTERM in the middle of a level. No entry, setting or old file is lost, and no
temporary file stays."""
import contextlib
import os
import pwd
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import GameTestCase, wait_for  # noqa: E402
from test_level import end_lines_shown, leave_intro  # noqa: E402
from test_player import burst_a_snowball, settings  # noqa: E402

DATA = os.path.join(".local", "share", "snowhold")
CONFIG = os.path.join(".config", "snowhold")


def lines_of(path):
    with open(path) as f:
        return f.read().splitlines()


def temporary_files(home):
    """Names in the player's folders that a writer left under a temporary name."""
    found = []
    for folder in (DATA, os.path.join(DATA, "replays"), CONFIG):
        path = os.path.join(home, folder)
        if os.path.isdir(path):
            found += [n for n in os.listdir(path) if n.startswith(".snowhold-") or n.endswith(".moving")]
    return found


@contextlib.contextmanager
def on_display(name):
    """xdotool, the screenshots and Xlib talk to display `name` meanwhile."""
    before = os.environ["DISPLAY"]
    os.environ["DISPLAY"] = name
    try:
        yield
    finally:
        os.environ["DISPLAY"] = before


def start_xvfb(test):
    """A second private X server (-noreset, as with_xvfb.sh starts the first); its name."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-noreset", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    test.addCleanup(lambda: (proc.kill(), proc.wait()))
    with os.fdopen(read) as f:
        number = f.readline().strip()
    test.assertTrue(number, "Xvfb did not start")
    return ":" + number


def full_disk():
    """As `trap '' XFSZ; ulimit -f 0` before the program: its every file write fails."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))


def to_end_screen_with_an_entry(test, g):
    burst_a_snowball(test, g)
    g.hold_escape_until(end_lines_shown)


def retype_name(g, old, new):
    for _ in range(len(old)):
        g.hold_key("BackSpace", 0.05)
    subprocess.run(["xdotool", "type", "--delay", "80", new], check=True)
    g.hold_key("Return", 0.1)


class PlayerFiles(GameTestCase):
    def test_two_games_on_one_account_keep_both_entries_and_both_switches(self):
        a = self.game()
        b = self.game()
        b.home = a.home
        second = start_xvfb(self)
        records = {g: os.path.join(g.dir, name) for g, name in ((a, "a.replay"), (b, "b.replay"))}
        a.start(args=["--no-sound", "--record", records[a]])
        leave_intro(a)
        with on_display(second):
            b.start(env={"DISPLAY": second}, args=["--no-sound", "--record", records[b]])
            leave_intro(b)

        # both read the settings before either switched: A's M must not come back with B's N
        a.hold_key("m")
        wait_for(lambda: settings(a).get("music") == "0", what="A's music off in the file")
        with on_display(second):
            b.hold_key("n")
        wait_for(lambda: settings(a).get("sounds") == "0", what="B's sounds off in the file")
        self.assertEqual("0", settings(a).get("music"), "A's switch stays")

        # A waits on its end screen while B finishes and is entered; then A renames its entry
        scores = os.path.join(a.home, DATA, "highscores.txt")
        to_end_screen_with_an_entry(self, a)
        wait_for(lambda: os.path.exists(scores) and len(lines_of(scores)) == 1, what="A's entry")
        with on_display(second):
            to_end_screen_with_an_entry(self, b)
        wait_for(lambda: len(lines_of(scores)) == 2, what="B's entry beside A's")
        login = pwd.getpwuid(os.getuid()).pw_name[:16]
        retype_name(a, login, "Alice")
        wait_for(lambda: any(line.endswith("\tAlice") for line in lines_of(scores)),
                 what="A's new name in the file")
        names = sorted(line.split("\t")[3] for line in lines_of(scores))
        self.assertEqual(sorted(["Alice", login]), names, "B's entry is still there")

        replays = os.path.join(a.home, DATA, "replays")
        kept = {}
        for name in os.listdir(replays):
            with open(os.path.join(replays, name), "rb") as f:
                kept[name.split("-")[-1].split(".")[0]] = f.read()
        for g, who in ((a, "Alice"), (b, "".join(c if c.isalnum() or c in "-_" else "_" for c in login))):
            with open(records[g], "rb") as f:
                self.assertEqual(f.read(), kept.get(who), "each entry keeps its own game's replay: " + who)
        self.assertEqual(2, len(kept))
        self.leave_end_screen(a)
        with on_display(second):
            self.leave_end_screen(b)
        self.assertEqual([], temporary_files(a.home))

    def test_a_disk_on_which_every_write_fails_keeps_every_old_file(self):
        g = self.game()
        old = {os.path.join(CONFIG, "settings.cfg"): "music = 1\nname = Rudolph\n",
               os.path.join(DATA, "highscores.txt"): "5\t1\t2026-12-24\tRudolph\n",
               os.path.join(DATA, "last.replay"): "the game before\n"}
        for name, text in old.items():
            os.makedirs(os.path.join(g.home, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(g.home, name), "w") as f:
                f.write(text)
        g.start(args=["--no-sound"], preexec=full_disk, stderr_pipe=True)
        leave_intro(g)
        g.hold_key("m")
        g.hold_key("m")
        to_end_screen_with_an_entry(self, g)
        retype_name(g, "Rudolph", "Alice")
        g.hold_key("Return", 0.1)
        self.leave_end_screen(g)
        for name, text in old.items():
            self.assertEqual(text, g.player_file(name), name + " is byte-identical")
        self.assertEqual([], temporary_files(g.home))
        notices = [line for line in g.stderr.splitlines() if line.startswith("snowhold:")]
        home = os.path.realpath(g.home)
        self.assertEqual(sorted(["snowhold: cannot write %s/%s (File too large); the settings are not saved"
                          % (home, os.path.join(CONFIG, "settings.cfg")),
                          "snowhold: the game is not recorded: cannot write %s/%s: File too large"
                          % (home, os.path.join(DATA, "last.replay")),
                          "snowhold: cannot write %s/%s (File too large); the high scores are not saved"
                          % (home, os.path.join(DATA, "highscores.txt"))]),
                         sorted(n.replace(g.home, home) for n in notices),
                         "one notice per file, naming it and the reason, however often it is tried")

    def test_a_signal_during_a_level_finishes_the_recording_and_old_temporary_files_go(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                g = self.game()
                data = os.path.join(g.home, DATA)
                os.makedirs(data)
                two_hours_ago = time.time() - 7200
                for name in (".snowhold-k1lled", "last.replay.AbC123"):
                    with open(os.path.join(data, name), "w") as f:
                        f.write("left by a game that was killed")
                    os.utime(os.path.join(data, name), (two_hours_ago, two_hours_ago))
                g.start(args=["--no-sound"])
                leave_intro(g)
                self.assertEqual(1, len(temporary_files(g.home)), "the old ones gone; this game's is written")
                g.proc.send_signal(sig)
                self.assertEqual(255, g.wait_exit(), "the game ends as the close button ends it")
                self.assertEqual(["last.replay"], os.listdir(data))
                with open(os.path.join(data, "last.replay"), "rb") as f:
                    self.assertEqual(b"SNOWREPL", f.read(8), "a whole replay")
                g.stop()

    def test_record_is_checked_before_the_window_opens(self):
        g = self.game()
        fifo = os.path.join(g.dir, "fifo")
        os.mkfifo(fifo)
        for target in (g.dir, "/dev/null", fifo, os.path.join(g.dir, "no", "such.replay")):
            with self.subTest(target=target):
                g.start(args=["--record", target], env={"DISPLAY": ""})
                self.assertEqual(1, g.wait_exit())
                self.assertEqual(1, len(g.stderr.splitlines()), g.stderr)
                self.assertTrue(g.stderr.startswith("snowhold: cannot record to %s: " % target), g.stderr)
        self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))
        long_name = os.path.join(g.dir, "r" * 250)
        g.start(args=["--no-sound", "--record", long_name])
        leave_intro(g)
        g.hold_escape_until(end_lines_shown)
        self.leave_end_screen(g)
        with open(long_name, "rb") as f:
            self.assertEqual(b"SNOWREPL", f.read(8), "a name of 250 characters records")


if __name__ == "__main__":
    unittest.main(verbosity=2)
