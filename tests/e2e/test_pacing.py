"""Level play in a real window with the shipped CPU mode (CPU_USE_IDLE): --stats prints a
line a second in its exact format, with figures a running level can have, and F3 shows
the same figures in the bottom-left corner and hides them again."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import CONFIG, GameTestCase, wait_for  # noqa: E402
from test_level import TEXT, View, leave_intro  # noqa: E402

IDLE = CONFIG.replace("CPU_USE_LESS", "CPU_USE_IDLE")
LINE = re.compile(r"stats: frames=(\d+) logic=(\d+) dropped=(\d+) cpu=(\d+\.\d)%")


def stats_lines(game):
    with open(os.path.join(game.dir, "stdout"), "rb") as f:
        return f.read().decode("latin-1").splitlines()


def corner_text(game):
    """Pixels of the HUD's text colour in the bottom-left corner."""
    return View(game).count(TEXT, 0, 588, 250, 600)


class Pacing(GameTestCase):
    def test_stats_lines_and_the_f3_figures(self):
        g = self.game(config=IDLE).start(args=["--stats"])
        leave_intro(g)
        lines = wait_for(lambda: (lambda ls: ls if len(ls) >= 3 else None)(stats_lines(g)),
                         what="three lines of --stats")
        for line in lines:
            m = LINE.fullmatch(line)
            self.assertTrue(m, "exact format: %r" % line)
            frames, logic, dropped, cpu = int(m[1]), int(m[2]), int(m[3]), float(m[4])
            # a loaded machine may drop steps; a second never holds more than its rates
            self.assertTrue(1 <= frames <= 51, line)
            self.assertTrue(1 <= logic <= 101, line)
            self.assertTrue(0 <= dropped <= 100, line)
            self.assertTrue(0 < cpu < 200, line)

        self.assertEqual(0, corner_text(g), "no figures before F3")
        g.hold_key("F3")
        wait_for(lambda: corner_text(g) > 50, what="the figures in the corner")
        g.hold_key("F3")
        wait_for(lambda: corner_text(g) == 0, what="the figures gone again")

        g.hold_key("Escape")
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())
        self.assertTrue(all(LINE.fullmatch(line) for line in g.stdout.splitlines()), g.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
