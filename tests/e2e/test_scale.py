"""--scale 2 in a real window (on a screen large enough for it), with the X11 driver and with
OpenGL: a 1600 x 1200 window in which every game pixel is a 2 x 2 block, the crosshair
where the pointer is, and a shot that flies towards the pointer."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import CONFIG, GameTestCase, wait_for  # noqa: E402
from test_level import PINK, RED, WORKSHOP  # noqa: E402

CANNONBALL_DARK = (40, 40, 50)  # a colour only the cannonball's picture has


class Scaled:
    """One screenshot, read in game pixels of a window at scale 2: each game pixel is the
    2 x 2 block at twice its coordinates, or None when the block is not one colour."""

    def __init__(self, game):
        self.shot = game.screenshot()
        self.ox, self.oy = game.origin

    def pixel(self, x, y):
        sx, sy = self.ox + 2 * x, self.oy + 2 * y
        block = {self.shot.pixel(sx + i, sy + j) for i in (0, 1) for j in (0, 1)}
        return block.pop() if len(block) == 1 else None

    def count(self, colour, x0, y0, x1, y1):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == colour)

    def where(self, colour):
        """The game pixels of this colour, found fast enough to catch a shot in flight."""
        found, needle, at = set(), bytes(colour), self.shot.data.find(bytes(colour))
        while at >= 0:
            if at % 3 == 0:
                sx, sy = (at // 3) % self.shot.width, (at // 3) // self.shot.width
                found.add(((sx - self.ox) // 2, (sy - self.oy) // 2))
            at = self.shot.data.find(needle, at + 1)
        return found


class Scale(GameTestCase):
    def test_scale_two_doubles_every_pixel_and_maps_the_pointer_back(self):
        for driver, config, env in (("X11", CONFIG, None),
                                    ("OpenGL", CONFIG.replace("GFX_DIRECTX_WIN", "GFX_OPENGL_WINDOWED"),
                                     {"SNOWHOLD_GL_ANY_RENDERER": "1"})):
            with self.subTest(driver=driver):
                self.play_scaled(self.game(config=config).start(env=env, args=["--scale", "2"]))

    def play_scaled(self, g):
        g.wait_window()
        self.assertEqual((1600, 1200), g.size)

        def intro_shown():
            v = Scaled(g)
            return sum(1 for y in range(0, 600, 8) for x in range(0, 800, 8) if v.pixel(x, y) not in (None, (0, 0, 0))) > 50

        # the window opens before the data is loaded: an Escape then would go unseen
        wait_for(intro_shown, what="the intro")
        g.hold_key("Escape")

        w, h, rows = WORKSHOP
        solid = [(x, y, rows[y][x]) for y in range(0, h, 2) for x in range(0, w, 2) if rows[y][x] != PINK]

        def workshop_doubled():
            v = Scaled(g)
            return sum(1 for x, y, c in solid if v.pixel(250 + x, 488 + y) == c) / len(solid) > 0.95

        wait_for(workshop_doubled, what="the workshop drawn in 2 x 2 blocks")

        # the pointer at window (400, 200) is the game's (200, 100): the crosshair is there
        g.move_mouse(400, 200)
        wait_for(lambda: Scaled(g).count(RED, 190, 100, 211, 101) == 21, what="the crosshair's line at (200, 100)")

        # a shot leaves the cannon at about (390, 431): one at (200, 100) flies up and to the
        # left (were the pointer not mapped back, it would aim at (400, 200): straight up).
        # The button is held, so that a shot follows every 0.72 s and one is always in flight.
        g.mouse_down()
        try:
            wait_for(lambda: any(x < 370 and y < 425 for x, y in Scaled(g).where(CANNONBALL_DARK)),
                     interval=0, what="a cannonball up and left of the cannon")
        finally:
            g.mouse_up()
        self.quit_through_the_end_screen(g, lambda g: Scaled(g).count(RED, 150, 40, 650, 48) > 30,
                                         what="the end screen, scaled too")


if __name__ == "__main__":
    unittest.main(verbosity=2)
