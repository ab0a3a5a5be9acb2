"""What a player switches while playing, in a real window: P holds the frame and the music
and resumes, F1 shows the controls, a loss of focus pauses, M silences the music and brings
it back, options for one run are not remembered,
F11 twice leaves a playing game, --no-sound plays with no sound device, and a game with a
score is entered in the high-score table on the end screen and in its file, its replay kept
under the entry's name."""
import os
import pwd
import subprocess
import sys
import time
import unittest

from Xlib import display

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import GameTestCase, game_date, wait_for  # noqa: E402
from test_level import RED, WORKSHOP, View, click, end_lines_shown, leave_intro, solid_pixels  # noqa: E402

WHITE = (255, 255, 255)
YELLOW = (255, 255, 0)
SECOND = 44100 * 4  # bytes of captured sound a second: 16-bit stereo


def play_area(game):
    """The window's pixels as bytes, the area the level draws into."""
    shot = game.screenshot()
    ox, oy = game.origin
    return b"".join(shot.data[((oy + y) * shot.width + ox) * 3:((oy + y) * shot.width + ox + 800) * 3]
                    for y in range(600))


def paused_shown(game):
    return View(game).count(WHITE, 310, 224, 490, 252) > 50


def help_shown(game):
    return View(game).count(WHITE, 220, 100, 580, 330) > 400


def held_and_resumed(test, game, key, shown, what):
    """The key holds the level under `what`: nothing moves for a second and, once the notes
    that were sounding have faded, nothing sounds; the key again resumes."""
    game.hold_key(key)
    wait_for(lambda: shown(game), what=what)
    held = play_area(game)
    time.sleep(1.0)
    test.assertEqual(held, play_area(game), "nothing moves under " + what)
    silent_from = game.captured_bytes()
    wait_for(lambda: game.captured_bytes() > silent_from + SECOND // 2, what="half a second captured")
    test.assertEqual(0, game.sound_swing(silent_from), "the music is paused under " + what)
    game.hold_key(key)
    wait_for(lambda: play_area(game) != held and not shown(game), what="the level going on after " + what)


def settings(game):
    text = game.player_file(".config/snowhold/settings.cfg") or ""
    return dict(tuple(part.strip() for part in line.split("=", 1)) for line in text.splitlines() if "=" in line)


class Player(GameTestCase):
    def test_p_holds_the_frame_f1_shows_the_controls_and_a_lost_focus_pauses(self):
        g = self.game().start()
        leave_intro(g)
        held_and_resumed(self, g, "p", paused_shown, "PAUSED - PRESS P")
        held_and_resumed(self, g, "F1", help_shown, "the controls")

        # another window takes the keyboard focus
        x = display.Display()
        self.addCleanup(x.close)
        other = x.screen().root.create_window(0, 0, 50, 50, 0, x.screen().root_depth)
        other.map()
        x.sync()
        other.set_input_focus(1, 0)  # RevertToPointerRoot, CurrentTime
        x.sync()
        wait_for(lambda: paused_shown(g), what="a pause when the focus went away")
        subprocess_focus(g)
        g.hold_key("p")
        wait_for(lambda: not paused_shown(g), what="the level going on after the focus came back")
        self.quit_through_the_end_screen(g, end_lines_shown)

    def test_m_switches_the_music_off_and_on_and_it_is_remembered(self):
        g = self.game().start()
        g.wait_window()
        wait_for(lambda: g.sound_swing() > 2000, what="the music in the captured sound")
        g.hold_key("m")
        wait_for(lambda: settings(g).get("music") == "0", what="music = 0 in settings.cfg")
        time.sleep(1.0)  # the notes that were sounding fade out
        silent_from = g.captured_bytes()
        wait_for(lambda: g.captured_bytes() > silent_from + SECOND, what="a second captured")
        self.assertEqual(0, g.sound_swing(silent_from), "a second of silence after M")
        g.hold_key("m")
        back_from = g.captured_bytes()
        wait_for(lambda: g.sound_swing(back_from) > 2000, what="the music back after M again")
        self.assertEqual("1", settings(g).get("music"))
        self.quit_through_the_end_screen(g, end_lines_shown)

    def test_f11_twice_leaves_a_playing_game(self):
        g = self.game().start()
        leave_intro(g)
        workshop = solid_pixels(WORKSHOP, 2)
        g.hold_key("F11")
        # the full-screen mode shows the frame in the middle of the 1024 x 768 screen
        g.origin = (112, 84)
        wait_for(lambda: View(g).match(workshop, 250, 488) > 0.95, what="the frame in the middle of the screen")
        self.assertEqual("1", settings(g).get("fullscreen"))
        g.hold_key("F11")
        g.origin = (0, 0)
        wait_for(lambda: View(g).match(workshop, 250, 488) > 0.95, what="the frame back in the window")
        self.assertEqual("0", settings(g).get("fullscreen"))
        before = play_area(g)
        wait_for(lambda: play_area(g) != before, what="the level going on")
        self.assertFalse(paused_shown(g), "a new mode does not count as a loss of focus")
        g.wait_window()
        self.quit_through_the_end_screen(g, end_lines_shown)

    def test_settings_are_read_and_options_for_one_run_not_remembered(self):
        """settings.cfg's music = 0 and sounds = 0 play nothing, and so does --mute; --scale 3
        on the 1024 x 768 screen gets the largest scale that fits, 1; and none of that is
        written to settings.cfg."""
        for remembered, args in (("music = 0\nsounds = 0\n", ["--scale", "3"]), (None, ["--mute"])):
            g = self.game()
            if remembered:
                os.makedirs(os.path.join(g.home, ".config", "snowhold"))
                with open(os.path.join(g.home, ".config", "snowhold", "settings.cfg"), "w") as f:
                    f.write(remembered)
            g.start(args=args)
            g.wait_window()
            self.assertEqual((800, 600), g.size, args)
            wait_for(lambda: g.captured_bytes() > 2 * SECOND, what="two seconds captured")
            self.assertEqual(0, g.sound_swing(), "no music: %s" % args)
            self.quit_through_the_end_screen(g, end_lines_shown)
            self.assertEqual(remembered, g.player_file(".config/snowhold/settings.cfg"), args)

    def test_no_sound_plays_without_a_sound_device(self):
        """This machine has no sound card: without the capturing .asoundrc, ALSA's default
        device cannot be opened."""
        g = self.game()
        os.remove(os.path.join(g.home, ".asoundrc"))
        g.start()
        self.assertEqual(1, g.wait_exit())
        messages = g.messages()
        self.assertEqual(1, len(messages), messages)
        self.assertTrue(messages[0].startswith("Error initialising sound system\n"), messages)
        self.assertIn("--no-sound", messages[0])

        g = self.game()
        os.remove(os.path.join(g.home, ".asoundrc"))
        g.start(args=["--no-sound"])
        leave_intro(g)
        g.move_mouse(700, 100)
        click(g)
        wait_for(lambda: View(g).count((255, 10, 0), 0, 13, 300, 21) > 20, what="a shot fired")
        self.quit_through_the_end_screen(g, end_lines_shown)
        self.assertEqual([], g.messages())


    def test_a_game_with_a_score_is_entered_in_the_table(self):
        g = self.game()
        scores = os.path.join(g.home, ".local", "share", "snowhold", "highscores.txt")
        os.makedirs(os.path.dirname(scores))
        with open(scores, "w") as f:
            f.write("999999\t10\t2026-12-24\tSanta\n")
        started = game_date()
        g.start()
        leave_intro(g)
        burst_a_snowball(self, g)
        g.hold_escape_until(end_lines_shown)

        # row 0 is Santa's; this game's row below it is yellow, and so is the line under the table
        v = wait_for(lambda: (lambda w: w if w.count(YELLOW, 200, 260, 600, 268) > 30 else None)(View(g)),
                     what="the new entry highlighted")
        self.assertEqual(0, v.count(YELLOW, 200, 240, 600, 248), "Santa's row is not highlighted")
        self.assertGreater(v.count((150, 170, 255), 200, 240, 600, 248), 30, "Santa's row")
        self.assertGreater(v.count(YELLOW, 100, 450, 700, 458), 30, "how to keep a name")
        self.assertGreater(v.count(RED, 150, 40, 650, 48), 30, "the end screen's lines stay")
        login = pwd.getpwuid(os.getuid()).pw_name
        lines = g.player_file(".local/share/snowhold/highscores.txt").splitlines()
        self.assertEqual("999999\t10\t2026-12-24\tSanta", lines[0])
        score, level, date, name = lines[1].split("\t")
        self.assertGreater(int(score), 0)
        self.assertEqual(("1", login[:16]), (level, name))
        # the game's local date (its TZ is far from UTC), on the day it started or the next
        self.assertIn(date, (started, game_date()), "the entry is dated in the game's time zone, UTC's day is %s"
                      % time.strftime("%Y-%m-%d", time.gmtime()))
        replays = os.path.join(g.home, ".local", "share", "snowhold", "replays")
        in_file_name = "".join(c if c.isascii() and (c.isalnum() or c in "-_") else "_" for c in login[:16])
        self.assertEqual(["%s-1-%s-%s.replay" % (score, date, in_file_name)], os.listdir(replays),
                         "the game's replay kept under its entry's name")

        # retyped and kept with Enter
        for _ in range(len(login)):
            g.hold_key("BackSpace", 0.05)
        subprocess.run(["xdotool", "type", "--delay", "80", "Rudolph"], check=True)
        g.hold_key("Return", 0.1)
        wait_for(lambda: g.player_file(".local/share/snowhold/highscores.txt").splitlines()[1].endswith("\tRudolph"),
                 what="the new name in the file")
        self.assertEqual("Rudolph", settings(g).get("name"))
        self.assertEqual(["%s-1-%s-Rudolph.replay" % (score, date)], os.listdir(replays), "renamed with its entry")
        g.hold_key("Escape")
        self.assertEqual(255, g.wait_exit())


def burst_a_snowball(test, game):
    """Shoots at snowballs until one bursts: the yellow gauge starts to fill."""
    for attempt in range(30):
        target = wait_for(lambda: View(game).snowball_centre(), what="a snowball in the sky")
        game.move_mouse(target[0], min(target[1] + 40, 420))
        click(game)
        try:
            # the gauge is one yellow line at 0, and 12 more lines a burst at level 1
            wait_for(lambda: View(game).count(YELLOW, 768, 300, 779, 446) > 50, timeout=1.5, what="a burst")
            print("a burst after %d shots" % (attempt + 1))
            return
        except AssertionError:
            pass
    test.fail("no snowball burst in 30 shots")


def subprocess_focus(game):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(game.window)], check=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
