"""The world table from the end screen: with score_server set, a game that entered the
local table is sent to a score server on 127.0.0.1 with U (once the name is kept with
Enter), the server verifies and enters it, and the end screen shows its answer."""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import BINARY_DIR, SOURCE_DIR, GameTestCase, wait_for  # noqa: E402
from test_level import View, end_lines_shown, leave_intro  # noqa: E402
from test_player import YELLOW, burst_a_snowball, settings  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "server"))
from scores_load import ScoreServer, read_table  # noqa: E402

WHITE = (255, 255, 255)


class WorldTable(GameTestCase):
    def page_shows(self, url, entry, folder):
        """The table's page, loaded by headless Chromium, holds the entry's row; its
        screenshot is kept beside the server's database for a person to look at."""
        chromium = shutil.which("chromium") or "/usr/bin/chromium"
        if not os.path.exists(chromium):
            self.skipTest("no chromium")
        base = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir=folder)]
        dom = subprocess.run(base + ["--dump-dom", url + "/"], capture_output=True, text=True, timeout=120).stdout
        self.assertIn("<td>%s</td>" % entry["name"], dom)
        self.assertIn("<td class=\"n\">%d</td>" % entry["score"], dom)
        shot = os.path.join(folder, "page.png")
        subprocess.run(base + ["--screenshot=" + shot, "--window-size=420,800", url + "/"], capture_output=True,
                       timeout=120)
        colours = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertGreater(int(colours), 50, "the screenshot is nearly blank")

    def test_u_on_the_end_screen_sends_the_game_and_shows_the_answer(self):
        folder = tempfile.mkdtemp(prefix="snowhold-world-")
        server = ScoreServer(os.path.abspath(BINARY_DIR), os.path.join(folder, "scores.sqlite"), "--rate", "0")
        try:
            g = self.game()
            os.makedirs(os.path.join(g.home, ".config", "snowhold"))
            with open(os.path.join(g.home, ".config", "snowhold", "settings.cfg"), "w") as f:
                f.write("score_server = %s\n" % server.url)
            g.start()
            leave_intro(g)
            burst_a_snowball(self, g)
            g.hold_escape_until(end_lines_shown)
            wait_for(lambda: View(g).count(YELLOW, 200, 240, 600, 248) > 30, what="the new entry highlighted")
            wait_for(lambda: View(g).count(YELLOW, 100, 470, 700, 478) > 30, what="the world table's offer")
            self.assertEqual(0, View(g).count(WHITE, 100, 490, 700, 498), "no answer before U")

            g.hold_key("Return", 0.1)
            login = pwd.getpwuid(os.getuid()).pw_name[:16]
            wait_for(lambda: settings(g).get("name") == login, what="the name kept")
            g.hold_key("u", 0.1)
            wait_for(lambda: View(g).count(WHITE, 100, 490, 700, 498) > 30, what="the world table's answer")
            table = read_table(server.url)
            self.assertEqual(1, len(table), server.text())
            self.assertEqual((1, login), (table[0]["rank"], table[0]["name"]))
            self.assertGreater(table[0]["score"], 0)
            # the name did not take the U
            self.assertEqual(login, settings(g).get("name"))
            self.leave_end_screen(g)
            self.page_shows(server.url, table[0], folder)
        finally:
            self.assertEqual(0, server.stop())
            os.unlink(server.log.name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
