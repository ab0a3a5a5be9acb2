"""Damaged copies of every data file, in a real window: each game ends with status 1 and a
message naming the damaged file, or plays on and ends normally. A crash (a signal) or a
hang (no end within the deadline) fails. Every file gets at least one damage and every
kind of damage (missing, empty, cut short, random bytes, crafted sizes, depths and chunk
lengths) comes up at least once; the cases are chosen to reach different checks."""
import os
import random
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from game_driver import EXE, MISSING, SOURCE_DIR, GameTestCase  # noqa: E402
from test_shell import end_screen_shown  # noqa: E402

PATCHES = os.path.join(os.path.dirname(EXE), "patches.dat")


def original(relative):
    with open(os.path.join(SOURCE_DIR, "DATA", relative), "rb") as f:
        return f.read()


def put(data, offset, fmt, *values):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, *values)
    return bytes(out)


def cut_short(data):
    return data[:len(data) // 2]


def random_bytes(data):
    return random.Random(len(data)).randbytes(len(data))


def run_past_the_row(data):
    """An 8 x 8 run-length picture whose first run is 200 pixels long."""
    stream = bytes([200, 5, 0, 1])
    info = struct.pack("<IiiHHIIiiII", 40, 8, 8, 1, 8, 1, len(stream), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(stream), 0, 0, 54) + info + stream


def name_of_second_object(data, length):
    """The NAME property of the patch set's second object claims `length` bytes."""
    at = 12  # "slh." "ALL." and the object count
    for _ in range(2):
        name_at = None
        while data[at:at + 4] == b"prop":
            if data[at + 4:at + 8] == b"NAME":
                name_at = at + 8
            at += 12 + struct.unpack(">I", data[at + 8:at + 12])[0]
        at += 12 + struct.unpack(">I", data[at + 4:at + 8])[0]
    return put(data, name_at, ">I", length)


def picture(name):
    return "Couldn't load picture %s!" % name


def sample(name):
    return "Couldn't load sample %s!" % name


MUSIC = "Error loading midi: DATA/SOUNDS/music.mid is missing or damaged"

# (file, damage, how, what the player sees: a message, or None for a normal end)
CASES = [
    ("GFX/workshop.bmp", "cut short", cut_short, picture("workshop.bmp")),
    ("GFX/Snowhold.bmp", "a width of 2^31 - 1", lambda d: put(d, 18, "<i", 0x7fffffff), picture("Snowhold.bmp")),
    ("GFX/madsnowballs.bmp", "random bytes", random_bytes, picture("madsnowballs.bmp")),
    ("GFX/snow.bmp", "empty", lambda d: b"", picture("snow.bmp")),
    ("GFX/ice.bmp", "a depth of 2 bits", lambda d: put(d, 28, "<H", 2), picture("ice.bmp")),
    ("GFX/ice.bmp", "a height of -26", lambda d: put(d, 22, "<i", -26), picture("ice.bmp")),
    ("GFX/canonballmini.bmp", "a run past its row", run_past_the_row, picture("canonballmini.bmp")),
    ("GFX/canonballmini.bmp", "a palette of 2^32 - 54 bytes", lambda d: put(d, 10, "<I", 0xffffffff),
     picture("canonballmini.bmp")),
    ("SOUNDS/shoot.wav", "a data chunk of 2 GiB", lambda d: put(d, 40, "<I", 0x7ffffff0), sample("shoot.wav")),
    ("SOUNDS/shoot.wav", "three channels", lambda d: put(d, 22, "<H", 3), sample("shoot.wav")),
    ("SOUNDS/shoot.wav", "a chunk after the data", lambda d: put(d, 4, "<I", len(d)) + b"LIST\0\0\0\0", None),
    ("SOUNDS/busted.wav", "missing", lambda d: MISSING, sample("busted.wav")),
    ("SOUNDS/busted.wav", "12-bit samples", lambda d: put(d, 34, "<H", 12), sample("busted.wav")),
    ("SOUNDS/busted.wav", "cut short", cut_short, sample("busted.wav")),
    ("SOUNDS/music.mid", "a track of 2 GiB", lambda d: put(d, 18, ">I", 0x7fffffff), MUSIC),
    ("SOUNDS/music.mid", "a division of 0 ticks", lambda d: put(d, 12, ">H", 0), MUSIC),
    ("SOUNDS/music.mid", "random bytes", random_bytes, MUSIC),
    ("SOUNDS/music.mid", "empty", lambda d: b"", MUSIC),
]

PATCH_CASES = [
    ("a name of 64 KiB", lambda d: name_of_second_object(d, 65536), True),
    ("cut short", cut_short, True),
    ("random bytes", random_bytes, True),
    ("missing: the music stays silent", lambda d: MISSING, False),
]


class DamagedFiles(GameTestCase):
    def leave_the_intro(self, g):
        g.wait_window()
        g.hold_key("Escape")  # released within the second the intro waits after it

    def end_normally(self, g):
        """Plays level 1 until Escape, then leaves the end screen; status 255."""
        time.sleep(0.5)
        self.quit_through_the_end_screen(g, end_screen_shown)

    def test_data_files(self):
        for relative, damage, how, seen in CASES:
            with self.subTest(file=relative, damage=damage):
                g = self.game(replace={relative: how(original(relative))}).start()
                try:
                    if seen == MUSIC:  # the music is loaded before the window opens
                        self.assertEqual(1, g.wait_exit())
                    else:
                        self.leave_the_intro(g)
                        if seen is None:
                            self.end_normally(g)
                        else:
                            self.assertEqual(1, g.wait_exit())
                    self.assertEqual([] if seen is None else [seen + "\n"], g.messages())
                finally:
                    g.stop()  # a game that failed must not keep the focus from the next

    def test_patch_set(self):
        with open(PATCHES, "rb") as f:
            patches = f.read()
        for damage, how, refused in PATCH_CASES:
            with self.subTest(damage=damage):
                g = self.game(patches=how(patches)).start()
                try:
                    if refused:
                        self.assertEqual(1, g.wait_exit())
                        self.assertEqual(["Error loading midi patches: %s is damaged\n" % g.patches_path],
                                         g.messages())
                    else:
                        self.leave_the_intro(g)
                        self.end_normally(g)
                        self.assertEqual([], g.messages())
                        self.assertEqual(0, g.sound_swing(), "no patch set, no music")
                finally:
                    g.stop()

    def test_config_messages_reach_a_player_without_a_terminal(self):
        # a usable graphics line, then binary bytes, NULs and CR LF: the CPU line matches no
        # keyword, the drawing rate reads as -5, the logic rate as 2^32 + 1
        config = (b"# gfx\nGFX_DIRECTX_WIN\n\x00\xff\x80junk\nCPU\x00_USE_LESS\r\n\x01\x02\n-5\x00\n\x7f\n"
                  b"4294967297 \r\n")
        g = self.game(config=config)
        # an xmessage that fails, as a missing one does: Allegro then prints the box's text
        # on the standard output too
        stub = os.path.join(g.bin, "xmessage")
        with open(stub) as f:
            text = f.read()
        with open(stub, "w") as f:
            f.write(text.replace("exit 101", "exit 1"))
        g.start()
        g.wait_window()
        said = ("WARNING: NO USABLE CPU_MODE LOADED FROM CONFIG FILE ! USING DEFAULT CPU_FULL_USE !\n"
                "WARNING: You can not have a negative or zero GFX_UPDATE_RATE\n"
                "Default value ( 20000 ) will be used\n"
                "WARNING: You would not want to have a 1 second LOGIC_RATE, no ?\n"
                "Default value ( 10000 ) will be used\n")
        self.assertEqual([said], g.messages(), "one box, the texts in order, each ending its line")
        g.hold_key("Escape")
        self.end_normally(g)
        self.assertEqual(said, g.stdout, "and each text once on the standard output (a launcher's log)")

    def test_player_files_that_are_not_regular_files_are_refused_at_once(self):
        """A FIFO (which would block an open for ever) or a link to /dev/zero (which never
        ends) where a player's file should be: one notice naming it, the fallback, and the
        node is never replaced."""
        data = os.path.join(".local", "share", "snowhold")
        cases = [
            (os.path.join(".config", "snowhold", "settings.cfg"), "fifo", "; the settings are not used"),
            (os.path.join(".config", "snowhold", "settings.cfg"), "zero", "; the settings are not used"),
            (os.path.join(data, "highscores.txt"), "fifo", "; the high scores are not kept this time"),
            (os.path.join(data, "highscores.txt"), "zero", "; the high scores are not kept this time"),
        ]
        for name, kind, fallback in cases:
            with self.subTest(file=name, kind=kind):
                g = self.game()
                try:
                    path = os.path.join(g.home, name)
                    os.makedirs(os.path.dirname(path))
                    if kind == "fifo":
                        os.mkfifo(path)
                    else:
                        os.symlink("/dev/zero", path)
                    g.start(args=["--no-sound"])
                    self.leave_the_intro(g)
                    g.hold_key("m")  # a switch saved to settings.cfg
                    self.end_normally(g)
                    self.assertIn("snowhold: %s is not a regular file%s\n" % (path, fallback), g.stderr)
                    self.assertFalse(os.path.isfile(path), "never replaced by a regular file")
                finally:
                    g.stop()

    def test_a_config_txt_or_replay_that_is_not_a_regular_file_ends_the_game_at_once(self):
        g = self.game(config=None)
        fifo = os.path.join(g.dir, "fifo.replay")
        os.mkfifo(fifo)
        os.mkfifo(os.path.join(g.work, "config.txt"))
        g.start()
        self.assertEqual(0, g.wait_exit(), "the documented end of a game without config.txt")
        self.assertEqual("snowhold: config.txt is not a regular file\n", g.stderr)
        self.assertEqual("FATAL ERROR: Can not open config.txt file ! \n", g.stdout)
        os.unlink(os.path.join(g.work, "config.txt"))
        with open(os.path.join(g.work, "config.txt"), "w") as f:
            f.write("# gfx\nGFX_DIRECTX_WIN\n# cpu\nCPU_USE_IDLE\n# draw\n20000\n# logic\n10000\n")
        for replay in (fifo, "/dev/zero", g.dir):
            g.start(args=["--replay", replay])
            self.assertEqual(1, g.wait_exit())
            self.assertEqual("snowhold: cannot play %s: is not a regular file\n" % replay, g.stderr)

if __name__ == "__main__":
    unittest.main(verbosity=2)
