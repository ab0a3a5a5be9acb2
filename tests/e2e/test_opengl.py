"""The OpenGL drawing seen end to end. With SNOWHOLD_GL_ANY_RENDERER=1 AllegroGL takes
Xvfb's software renderer, so GFX_OPENGL_WINDOWED runs here: its intro and level 1 must
show what the X11 driver shows, the still parts (workshop, Santa, HUD, gauges) in the
same places and upright, and never a black frame. Without the switch the mode is still
refused."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import CONFIG, GameTestCase, wait_for  # noqa: E402
from test_level import BLUE, RED, TEXT, View, level_one_shown, lit  # noqa: E402

OPENGL = CONFIG.replace("GFX_DIRECTX_WIN", "GFX_OPENGL_WINDOWED")
ANY_RENDERER = {"SNOWHOLD_GL_ANY_RENDERER": "1"}

# the quarter of the window that each colour of the intro's sparks sprays from (x and y
# halves: 0 left or top, 1 right or bottom); they are shown faded a little
SPARKS = {
    "blue": ((0, 0), lambda r, g, b: b > 100 and r < 40 and g < 40),
    "yellow": ((1, 0), lambda r, g, b: r > 100 and g > 100 and b < 40),
    "red": ((0, 1), lambda r, g, b: r > 100 and g < 40 and b < 40),
    "green": ((1, 1), lambda r, g, b: g > 100 and r < 40 and b < 40),
}


def sparks_quarter(view, test):
    """The quarter of the window holding the centre of the pixels that pass test, or None.
    The red text of the intro stays in the middle columns, out of the way."""
    xs, ys = [], []
    for y in range(0, 600, 2):
        for x in list(range(0, 160, 2)) + list(range(640, 800, 2)):
            if test(*view.pixel(x, y)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return int(sum(xs) / len(xs) >= 400), int(sum(ys) / len(ys) >= 300)


def text_pixels(view, x0, y0, x1, y1):
    return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if view.pixel(x, y) == TEXT}


class OpenGL(GameTestCase):
    def watch(self, config, env):
        """Intro and level 1 with one driver: checks every frame seen and returns the view
        of level 1 at its start."""
        g = self.game(config=config).start(env=env)
        g.wait_window()
        self.assertEqual((800, 600), g.size)
        # the first frames, while the sparks are near their corners: later, and sooner on a
        # starved game, they fly all over
        v = wait_for(lambda: (lambda w: w if lit(w) > 100 else None)(View(g)), what="the intro's first frames")
        for colour, (quarter, test) in SPARKS.items():
            self.assertEqual(quarter, sparks_quarter(v, test), "the %s sparks, upright" % colour)
        for _ in range(4):
            self.assertGreater(lit(View(g)), 100, "an intro frame that is not black")
            time.sleep(0.15)
        g.hold_key("Escape")
        level = wait_for(lambda: level_one_shown(g), what="level 1: the workshop, Santa and the HUD")
        for _ in range(4):
            self.assertGreater(lit(View(g)), 1000, "a level frame that is not black")
            time.sleep(0.2)
        g.hold_key("Escape")
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())
        self.assertEqual([], g.messages())
        return level

    def test_opengl_shows_what_the_x11_driver_shows(self):
        x11 = self.watch(CONFIG, {})
        gl = self.watch(OPENGL, ANY_RENDERER)
        for v, driver in ((x11, "X11"), (gl, "OpenGL")):
            self.assertEqual(416, v.count(BLUE, 779, 0, 780, 600), driver + ": the gauge frame from y 30 to 445")
            self.assertEqual(401, v.count(RED, 785, 0, 786, 600), driver + ": the life bar from y 40 to 440")
        status = text_pixels(x11, 0, 0, 300, 12)
        self.assertGreater(len(status), 100)
        self.assertEqual(status, text_pixels(gl, 0, 0, 300, 12), "the status line, pixel for pixel")
        workshop = [(x, y) for y in range(488, 600, 3) for x in range(250, 550, 3)]
        same = sum(1 for x, y in workshop if x11.pixel(x, y) == gl.pixel(x, y))
        self.assertGreater(same / len(workshop), 0.95, "the workshop, pixel for pixel where nothing passed over it")

    def test_without_the_switch_opengl_is_refused(self):
        g = self.game(config=OPENGL).start(env={"SNOWHOLD_GL_ANY_RENDERER": ""})
        self.assertEqual(1, g.wait_exit())
        self.assertEqual(1, len(g.messages()))
        self.assertTrue(g.messages()[0].startswith("Error setting "), g.messages())


if __name__ == "__main__":
    unittest.main(verbosity=2)
