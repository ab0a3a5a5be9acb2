"""A whole game with a gamepad alone, in a real window: SNOWHOLD_TEST_PAD attaches SDL's
virtual pad and plays a timed script into it. Back leaves the intro, the right stick and
trigger aim and fire into the sky until it scores, Start pauses and resumes, pulling the
pad out holds the level under "Gamepad disconnected" until Start, Back ends the game and
leaves the end screen. The game's recording is watched to the same end screen, and Back
leaves a replay. --no-gamepad leaves the pad unread, and a script the game cannot read
stops it with status 2, naming the line."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import GameTestCase, wait_for  # noqa: E402
from test_level import View, end_lines_shown, level_one_shown, lit  # noqa: E402
from test_replay import end_screen_lines, read_varints_backwards  # noqa: E402

WHITE = (255, 255, 255)

def game_script():
    """Back leaves the intro; the crosshair goes to the top left corner at full tilt, then
    down and right to above the roof, where the snowballs come; there the trigger fires in
    taps (a release lets the next press fire at once) while the stick sweeps left and
    right. Then Start pauses and plays on, the pad is pulled out and put back, Start
    plays on, Back ends the game and, pressed afresh, leaves the end screen. The times
    count from the pad's attachment at start-up; each view the test waits for lasts
    several seconds, so that a loaded machine still sees it."""
    lines = ["3000 back 1", "3600 back 0",
             "5000 rightx -32768", "5000 righty -32768", "5600 rightx 0", "5600 righty 0",
             "5700 righty 32767", "5950 righty 0", "6000 rightx 32767", "6300 rightx 0"]
    for ms in range(6400, 16000, 200):
        lines += ["%d righttrigger 32767" % ms, "%d righttrigger 0" % (ms + 100)]
    # from x 400, 140 pixels either way
    for ms, tilt in ((6400, -16000), (7200, 16000), (8800, -16000), (10400, 16000), (12000, -16000),
                     (13600, 16000), (15200, -16000)):
        lines.append("%d rightx %d" % (ms, tilt))
    lines += ["16000 rightx 0",
              "17000 start 1", "17200 start 0", "23000 start 1", "23200 start 0",
              "25000 unplug", "26000 plug", "31000 start 1", "31200 start 0",
              "33000 back 1", "33300 back 0", "45000 back 1", "45300 back 0"]
    return "\n".join(sorted(lines, key=lambda line: int(line.split()[0]))) + "\n"


def paused_shown(game):
    """"PAUSED - PRESS P" in white on its box."""
    return View(game).count(WHITE, 320, 234, 480, 242) > 50


def pad_lost_shown(game):
    """"Gamepad disconnected" over "PRESS P, START OR CLICK"."""
    v = View(game)
    return v.count(WHITE, 250, 224, 550, 232) > 50 and v.count(WHITE, 250, 244, 550, 252) > 50


def zigzag(z):
    return (z >> 1) ^ -(z & 1)


class Gamepad(GameTestCase):
    def script(self, g, text):
        path = os.path.join(g.dir, "pad.script")
        with open(path, "w") as f:
            f.write(text)
        return path

    def expect_end_screen(self, g, what):
        """Waits for the end screen, or fails with what the program said if it ends first."""
        wait_for(lambda: not g.running() or end_lines_shown(g), what="the end screen: " + what)
        if not g.running():
            self.fail("%s: the program ended with status %d before its end screen was seen:\n%s"
                      % (what, g.wait_exit(), g.stderr))

    def play_pad_game(self):
        """The whole game with the test pad alone, recorded; the game, the recording's path
        and the end screen's lines."""
        g = self.game()
        record = os.path.join(g.dir, "pad.replay")
        g.start(env={"SNOWHOLD_TEST_PAD": self.script(g, game_script())}, args=["--no-sound", "--record", record])
        g.wait_window()
        wait_for(lambda: level_one_shown(g), what="level 1, left the intro with Back")
        wait_for(lambda: paused_shown(g), what="the pause that Start asks for")
        wait_for(lambda: not paused_shown(g), what="Start playing on")
        wait_for(lambda: pad_lost_shown(g), what="the hold of a pad pulled out")
        wait_for(lambda: not pad_lost_shown(g), what="Start on the pad put back playing on")
        self.expect_end_screen(g, "the game ended with Back")
        recorded = end_screen_lines(g)
        self.assertEqual(255, g.wait_exit(), "a fresh Back leaves the end screen")
        said = [line for line in g.stderr.splitlines() if not line.startswith("ALSA lib ")]
        self.assertEqual([], said)
        with open(record, "rb") as f:
            data = f.read()
        # the result's last four numbers (the level's varint cannot be told from the
        # stream's end byte when read backwards)
        score, life, shots, busted = (zigzag(z) for z in read_varints_backwards(data, len(data) - 4, 4)[0])
        print("the pad's game: score %d, %d shots, %d burst" % (score, shots, busted))
        self.assertGreater(score, 0, "firing into the sky scored")
        return g, record, recorded

    def test_a_whole_game_with_the_pad_alone(self):
        self.play_pad_game()

    def test_the_pad_game_watched_ends_on_the_same_screen(self):
        g, record, recorded = self.play_pad_game()
        g.start(args=["--no-sound", "--replay", record])
        g.wait_window()
        g.hold_key("4", 0.1)
        self.expect_end_screen(g, "the replay watched")
        self.assertEqual(recorded, end_screen_lines(g), "the replay ends on the same screen")
        self.leave_end_screen(g)

        # a replay left with Back: it never reaches its end screen, which only a fresh
        # Escape would leave
        g.start(env={"SNOWHOLD_TEST_PAD": self.script(g, "2000 back 1\n2300 back 0\n")},
                args=["--no-sound", "--replay", record])
        self.assertEqual(255, g.wait_exit())

    def test_no_gamepad_leaves_the_pad_unread(self):
        g = self.game()
        g.start(env={"SNOWHOLD_TEST_PAD": self.script(g, "500 back 1\n")}, args=["--no-sound", "--no-gamepad"])
        g.wait_window()
        wait_for(lambda: lit(View(g)) > 100, what="the intro")
        self.assertTrue(g.stays_running(3), "Back held from 0.5 s on would have left the intro")
        self.assertFalse(level_one_shown(g), "still the intro")
        g.hold_key("Escape")
        wait_for(lambda: level_one_shown(g), what="level 1, left with the keyboard")

    def test_a_script_that_cannot_be_read_stops_the_game(self):
        cases = [
            ("100 a 1\n# fine\n\n200 jump 1\n", "line 4: 'jump' is no axis or button of SDL's", "an unknown name"),
            ("100 leftx 40000\n", "line 1: an axis takes -32768 to 32767, not '40000'", "an axis out of range"),
            ("100 a 2\n", "line 1: a button takes 0 or 1, not '2'", "a button's value"),
            ("200 a 1\n100 a 0\n", "line 2: the time goes back", "times out of order"),
            ("soon a 1\n", "line 1: 'soon' is not a time in milliseconds", "no time"),
            ("100 a\n", "line 1: not 'MS NAME VALUE', 'MS unplug' or 'MS plug'", "a value missing"),
        ]
        for text, message, why in cases:
            g = self.game()
            path = self.script(g, text)
            g.start(env={"SNOWHOLD_TEST_PAD": path})
            self.assertEqual(2, g.wait_exit(), why)
            self.assertIn("SNOWHOLD_TEST_PAD: %s %s" % (path, message), g.stderr, why)
        g = self.game()
        missing = os.path.join(g.dir, "none")
        g.start(env={"SNOWHOLD_TEST_PAD": missing})
        self.assertEqual(2, g.wait_exit(), "no such file")
        self.assertIn("SNOWHOLD_TEST_PAD: " + missing + " does not exist", g.stderr)


if __name__ == "__main__":
    unittest.main()
