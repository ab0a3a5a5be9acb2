"""The game shell in a real window: the title, the start-up failures, the end screen, the
fresh Escape that ends the program, the close button, and the music."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import GameTestCase, wait_for  # noqa: E402

RED = (255, 0, 0)


END_SCREEN_LINES = (40, 80, 120, 160, 600 - 30)


def end_screen_shown(game):
    """One screenshot shows red text on each of the end screen's five lines, and nothing
    white (the intro's text is white with a red edge, so red alone is not enough)."""
    shot = game.screenshot()
    ox, oy = game.origin
    if shot.count((255, 255, 255), ox, oy, ox + 800, oy + 600):
        return False
    return all(shot.count(RED, ox + 150, oy + y, ox + 650, oy + y + 8) > 30 for y in END_SCREEN_LINES)


class Shell(GameTestCase):
    def test_end_screen_and_a_fresh_escape(self):
        g = self.game().start()
        g.wait_window()
        self.assertEqual("Snowhold", g.window_name())
        # Escape held ends whatever runs before the end screen and leads to the losing screen
        g.key_down("Escape")
        wait_for(lambda: end_screen_shown(g), what="the end screen's five red lines")
        self.assertTrue(g.stays_running(1.0), "Escape held since before the end screen is not a fresh press")
        g.key_up("Escape")
        self.assertTrue(g.stays_running(0.5), "releasing Escape does not end the program")
        g.click_close_button()
        self.assertTrue(g.stays_running(1.0), "the close button is not watched on the end screen")
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())
        self.assertEqual([], g.messages())

    def test_missing_config_ends_with_status_zero_and_its_message(self):
        g = self.game(config=None).start()
        self.assertEqual(0, g.wait_exit())
        self.assertEqual("FATAL ERROR: Can not open config.txt file ! \n", g.stdout)
        self.assertEqual(["FATAL ERROR: Can not open config.txt file ! \n"], g.messages(),
                         "standard output is a file here, so the message is shown in a box too")

    def test_missing_music_ends_with_status_one_before_the_graphics_mode(self):
        g = self.game(leave_out=("music.mid",)).start()
        saw_window = False
        while g.running():
            saw_window = saw_window or g.find_window() is not None
        self.assertEqual(1, g.wait_exit())
        self.assertFalse(saw_window)
        self.assertEqual(["Error loading midi: DATA/SOUNDS/music.mid is missing or damaged\n"], g.messages())

    def test_no_display_is_said_in_one_line_with_status_one(self):
        g = self.game()
        g.start(env={"DISPLAY": ""})
        self.assertEqual(1, g.wait_exit())
        self.assertEqual(1, g.stderr.count("\n"), g.stderr)
        self.assertIn("display", g.stderr)
        self.assertEqual([], g.messages())

    def test_music_really_plays(self):
        g = self.game().start()
        g.wait_window()
        wait_for(lambda: g.sound_swing() > 2000, what="the music in the captured sound")
        self.quit_through_the_end_screen(g, end_screen_shown)


if __name__ == "__main__":
    unittest.main(verbosity=2)
