"""The attract mode in a real window: the intro left alone for 20 s plays the shipped
demos in turn, under a blinking DEMO and the hint to press a key; Escape brings the intro
back without ending the program, a demo played to its end does too, and no player file is
written. settings.cfg's demo = 0 keeps the intro still."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import DEADLINE, GameTestCase, wait_for  # noqa: E402
from test_level import View, level_one_shown, lit  # noqa: E402

YELLOW = (255, 255, 0)
IDLE_SECONDS = 20
PLAYER_FILES = (".local/share/snowhold/last.replay", ".local/share/snowhold/highscores.txt",
                ".config/snowhold/settings.cfg")


def hint_shown(game):
    """The demo's "Press any key" at the bottom, in yellow."""
    return View(game).count(YELLOW, 340, 556, 460, 572) > 20


def demo_word_shown(game):
    return View(game).count(YELLOW, 370, 36, 430, 52) > 10


def intro_shown(game):
    view = View(game)
    return not view.count(YELLOW, 340, 556, 460, 572) and lit(view) > 100


class Attract(GameTestCase):
    def test_an_idle_intro_plays_the_demos_in_turn_until_a_key(self):
        g = self.game().start()
        g.wait_window()
        wait_for(lambda: intro_shown(g), what="the intro")
        alone_since = time.monotonic()
        wait_for(lambda: hint_shown(g), timeout=IDLE_SECONDS + DEADLINE, what="a demo once the intro is left alone")
        self.assertGreater(time.monotonic() - alone_since, IDLE_SECONDS - 1, "not before 20 s alone")
        wait_for(lambda: demo_word_shown(g), what="the blinking DEMO")
        wait_for(lambda: not demo_word_shown(g) and hint_shown(g), what="DEMO blinking off")

        g.hold_key("Escape")
        wait_for(lambda: intro_shown(g), what="the intro after Escape in a demo")
        self.assertTrue(g.stays_running(1.5), "Escape in a demo does not end the program")
        for name in PLAYER_FILES:
            self.assertIsNone(g.player_file(name), name + " is written by no demo")

        # the next demo, the special level, watched to its end
        wait_for(lambda: hint_shown(g), timeout=IDLE_SECONDS + DEADLINE, what="the second demo")
        wait_for(lambda: not hint_shown(g), timeout=40 + DEADLINE, what="the end of the second demo")
        wait_for(lambda: intro_shown(g), what="the intro after a demo's end")
        for name in PLAYER_FILES:
            self.assertIsNone(g.player_file(name), name + " is written by no demo")

        g.hold_key("Escape")
        wait_for(lambda: level_one_shown(g), what="level 1 after the intro")

    def test_the_settings_key_keeps_the_intro_still(self):
        g = self.game()
        os.makedirs(os.path.join(g.home, ".config", "snowhold"))
        with open(os.path.join(g.home, ".config", "snowhold", "settings.cfg"), "w") as f:
            f.write("demo = 0\n")
        g.start()
        g.wait_window()
        wait_for(lambda: intro_shown(g), what="the intro")
        end = time.monotonic() + IDLE_SECONDS + 4
        while time.monotonic() < end:
            self.assertFalse(hint_shown(g), "no demo with demo = 0")
            time.sleep(0.5)


if __name__ == "__main__":
    unittest.main()
