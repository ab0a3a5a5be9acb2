"""Replays in a real window: a game played by hand with --record, then watched with
--replay to the same end screen (its lines pixel-equal), with Space holding the playback;
last.replay written after a normal game; the high-score entry's replay kept beside the
table; replays that cannot be watched (a damaged file, a game that ends otherwise than
recorded) refused with status 1; and a replay of the test bot watched to its end."""
import os
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import SOURCE_DIR, GameTestCase, wait_for  # noqa: E402
from test_level import View, end_lines_shown, leave_intro  # noqa: E402
from test_player import burst_a_snowball  # noqa: E402

WHITE = (255, 255, 255)
YELLOW = (255, 255, 0)


def end_screen_lines(game):
    """The end screen's lines (above the high-score table, and the bottom line) as bytes,
    once they show."""
    wait_for(lambda: end_lines_shown(game), what="the end screen")
    time.sleep(0.3)  # the table or the replay's line is drawn right after the lines
    shot = game.screenshot()
    ox, oy = game.origin
    rows = list(range(30, 170)) + list(range(565, 580))
    return b"".join(shot.data[((oy + y) * shot.width + ox) * 3:((oy + y) * shot.width + ox + 800) * 3] for y in rows)


def read_varints_backwards(data, end, count):
    """The `count` varints that end just before offset `end`, first to last, and where
    the first begins."""
    values = []
    for _ in range(count):
        last = end - 1
        start = last
        while start > 0 and data[start - 1] & 0x80:
            start -= 1
        value = 0
        for i, b in enumerate(data[start:last + 1]):
            value |= (b & 0x7F) << (7 * i)
        values.insert(0, value)
        end = start
    return values, end


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def with_score_changed(data):
    """The replay with its recorded score one higher (length and CRC-32 made right): a
    game that ends otherwise than its recording says. The result is five zigzag varints
    before the checksum: level, score, life, shots, busted."""
    zigzags, start = read_varints_backwards(data, len(data) - 4, 5)
    zigzags[1] += 2  # zigzag of a score one higher
    body = bytearray(data[:start] + b"".join(varint(z) for z in zigzags))
    body[10:14] = struct.pack("<I", len(body) + 4)
    return bytes(body) + struct.pack("<I", zlib.crc32(bytes(body)))


class Replay(GameTestCase):
    def test_a_game_recorded_by_hand_is_watched_to_the_same_end_screen(self):
        g = self.game()
        record = os.path.join(g.dir, "by-hand.replay")
        g.start(args=["--record", record])
        leave_intro(g)
        burst_a_snowball(self, g)
        g.hold_key("Left", 0.3)
        g.hold_escape_until(end_lines_shown)
        recorded = end_screen_lines(g)
        self.leave_end_screen(g)
        self.assertTrue(os.path.exists(record))
        with open(record, "rb") as f:
            data = f.read()
        self.assertEqual(b"SNOWREPL", data[:8])
        print("a game of a few seconds: %d bytes" % len(data))
        self.assertIsNone(g.player_file(".local/share/snowhold/last.replay"), "--record's file instead")
        table = g.player_file(".local/share/snowhold/highscores.txt")
        self.assertEqual(1, len(table.splitlines()), "the game is in the table")
        score, level, date, name = table.splitlines()[0].split("\t")
        kept = os.path.join(g.home, ".local/share/snowhold/replays", "%s-%s-%s-%s.replay" % (score, level, date, name))
        with open(kept, "rb") as f:
            self.assertEqual(data, f.read(), "the entry's replay beside the table")
        files_before = player_files(g)

        # watched: Space holds it, and a second Space goes on
        g.start(args=["--replay", record])
        g.wait_window()
        wait_for(lambda: View(g).count((255, 10, 0), 0, 2, 300, 10) > 50, what="the level's HUD")
        g.hold_key("space", 0.1)
        wait_for(lambda: View(g).count(WHITE, 250, 8, 550, 34) > 100, what="REPLAY PAUSED")
        still = g.screenshot().data
        time.sleep(1.0)
        self.assertEqual(still, g.screenshot().data, "nothing moves while the replay is held")
        g.hold_key("space", 0.1)
        wait_for(lambda: View(g).count(WHITE, 250, 8, 550, 34) < 50, what="the replay going on")
        g.hold_key("4", 0.1)
        self.assertEqual(recorded, end_screen_lines(g), "the end screen's lines, pixel for pixel")
        self.assertGreater(View(g).count(YELLOW, 300, 200, 500, 208), 30, "END OF THE REPLAY")
        self.assertTrue(g.stays_running(0.5), "the end screen waits for Escape")
        self.leave_end_screen(g)
        self.assertEqual(files_before, player_files(g), "watching writes none of the player's files")

        # a game that ends otherwise than recorded
        changed = os.path.join(g.dir, "changed.replay")
        with open(changed, "wb") as f:
            f.write(with_score_changed(data))
        g.start(args=["--replay", changed])
        g.wait_window()
        g.hold_key("4", 0.1)
        self.assertEqual(1, g.wait_exit(120))
        events = struct.unpack("<I", data[14:18])[0]
        said = [line for line in g.stderr.splitlines() if not line.startswith("ALSA lib ")]
        self.assertEqual("Replay diverged at step %d" % events, said[0], g.stderr)
        self.assertIn("the recording at level %s, score %d" % (level, int(score) + 1), said[1])

    def test_last_replay_after_a_normal_game_and_files_that_cannot_be_watched(self):
        g = self.game().start()
        leave_intro(g)
        g.hold_escape_until(end_lines_shown)
        self.leave_end_screen(g)
        with open(os.path.join(g.home, ".local/share/snowhold/last.replay"), "rb") as f:
            data = f.read()
        self.assertEqual(b"SNOWREPL", data[:8])
        self.assertEqual(len(data), struct.unpack("<I", data[10:14])[0], "a whole file")
        self.assertEqual(["last.replay"], sorted(os.listdir(os.path.join(g.home, ".local/share/snowhold"))),
                         "no temporary file left, and no high score for a game without one")

        cut = os.path.join(g.dir, "cut.replay")
        with open(cut, "wb") as f:
            f.write(data[:40])
        for path, reason in ((cut, "truncated: 40 of %d bytes" % len(data)),
                             (os.path.join(g.dir, "none.replay"), "cannot open: No such file or directory")):
            g.start(args=["--replay", path])
            self.assertEqual(1, g.wait_exit())
            self.assertEqual("snowhold: cannot play %s: %s\n" % (path, reason), g.stderr)

        g.start(args=["--record", os.path.join(g.dir, "no", "such", "folder.replay")])
        self.assertEqual(1, g.wait_exit())
        self.assertTrue(g.stderr.startswith("snowhold: cannot record to "), g.stderr)
        self.assertEqual(1, len(g.stderr.splitlines()), g.stderr)

    def test_a_game_the_test_bot_recorded_headless_plays_in_the_window(self):
        """The replays of the tests are the program's own: the real window's pixel format,
        sound and display change nothing of the game."""
        g = self.game()
        g.start(args=["--replay", os.path.join(SOURCE_DIR, "tests", "replays", "jump.replay")])
        g.wait_window()
        g.hold_key("4", 0.1)
        wait_for(lambda: View(g).count(YELLOW, 300, 200, 500, 208) > 30, timeout=120, what="END OF THE REPLAY")
        self.leave_end_screen(g)


def player_files(game):
    """Every file in the player's folders with its bytes."""
    found = {}
    for root, _, names in os.walk(game.home):
        for name in names:
            path = os.path.join(root, name)
            if name != ".asoundrc":
                with open(path, "rb") as f:
                    found[os.path.relpath(path, game.home)] = f.read()
    return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
