"""The installed program, started from an empty folder with a HOME that holds nothing but
the sound capture: it finds its data, its settings and its instruments from its own
place; the player's own config.txt comes before the installed one; a data file missing
from the install gives the same message as anywhere else."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import GameTestCase, install_game, wait_for  # noqa: E402
from test_level import leave_intro  # noqa: E402
from test_shell import end_screen_shown  # noqa: E402

CPU_WARNING = "WARNING: NO USABLE CPU_MODE LOADED FROM CONFIG FILE ! USING DEFAULT CPU_FULL_USE !\n"


class Installed(GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="snowhold-prefix-")
        cls.exe = install_game(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def start_installed(self, exe=None, setup=None):
        """The program in an empty folder; with no XDG variables its HOME alone counts.
        `setup(game)` may lay out files in that HOME first."""
        g = self.game(config=None, data=False, exe=exe or self.exe)
        self.assertEqual([], os.listdir(g.work))
        if setup:
            setup(g)
        return g.start(env={"XDG_CONFIG_HOME": "", "XDG_DATA_HOME": ""})

    def quit(self, g):
        """Escape held leads to the end screen, a fresh Escape ends the program."""
        self.quit_through_the_end_screen(g, end_screen_shown)

    def test_intro_level_one_and_the_music(self):
        g = self.start_installed()
        g.wait_window()
        # only the installed patches.dat (nothing lies beside the program) makes the music heard
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.exe), "patches.dat")))
        wait_for(lambda: g.sound_swing() > 2000, what="the music in the captured sound")
        leave_intro(g)
        self.quit(g)
        # the installed config.txt is a good one: not a single warning
        self.assertEqual("", g.stdout)
        self.assertEqual([], g.messages())

    def test_the_players_config_comes_before_the_installed_one(self):
        def players_config(g):
            players = os.path.join(g.home, ".config", "snowhold")
            os.makedirs(players)
            with open(os.path.join(players, "config.txt"), "w") as f:
                f.write("# graphics\nGFX_DIRECTX_WIN\n# cpu\nCPU_USE_PLENTY\n# drawing\n20000\n# logic\n10000\n")

        g = self.start_installed(setup=players_config)
        g.wait_window()
        self.quit(g)
        # shown before Allegro starts, so on standard output
        self.assertEqual(CPU_WARNING, g.stdout)

    def test_a_data_file_missing_from_the_install_gives_its_message(self):
        prefix = tempfile.mkdtemp(prefix="snowhold-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        exe = install_game(prefix)
        os.remove(os.path.join(prefix, "share", "games", "snowhold", "DATA", "SOUNDS", "shoot.wav"))
        g = self.start_installed(exe)
        g.wait_window()
        g.hold_key("Escape")
        self.assertEqual(1, g.wait_exit())
        self.assertEqual(["Couldn't load sample shoot.wav!"], [m.rstrip("\n") for m in g.messages()])


if __name__ == "__main__":
    unittest.main(verbosity=2)
