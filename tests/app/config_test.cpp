// The configuration step: config.txt files against the messages shown, in order, the
// result, and the four values it sets. Allegro is not started here, as in the game, so
// allegro_message prints on the standard output.
#include <stdio.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/config.h"
#include "support/grafic.h"
#include "tests/testlib.h"

namespace {

// Each text is the complete output of one message and is compared byte for byte with the captured
// standard output.
const char *const WARN_GFX =
    "WARNING: NO USABLE GFX_MODE LOADED FROM CONFIG FILE ! USING DEFAULT GFX_OPENGL_WINDOWED !\n";
const char *const WARN_CPU =
    "WARNING: NO USABLE CPU_MODE LOADED FROM CONFIG FILE ! USING DEFAULT CPU_FULL_USE !\n";
// The rate texts end without a line end; printed, a line end follows each, so that the
// next message starts on a line of its own.
const char *const WARN_DRAW_LOW =
    "WARNING: You can not have a negative or zero GFX_UPDATE_RATE\nDefault value ( 20000 ) will be used\n";
const char *const WARN_DRAW_HIGH =
    "WARNING: You would not want to have a 1 second GFX_UPDATE_RATE, no ?\nDefault value ( 20000 ) will be used\n";
const char *const WARN_LOGIC_LOW =
    "WARNING: You can not have a negative or zero LOGIC_RATE\nDefault value ( 10000 ) will be used\n";
const char *const WARN_LOGIC_HIGH =
    "WARNING: You would not want to have a 1 second LOGIC_RATE, no ?\nDefault value ( 10000 ) will be used\n";

std::string config_file(const std::string &text)
{
   // The folder is made once per process, and every case overwrites the same config.txt in it, so
   // cases run one after another.
   static std::string dir = make_temp_dir();
   std::string path = dir + "/config.txt";
   // Binary mode writes CR and NUL bytes unchanged. The temporary stream closes at the end of the
   // statement, so the file is complete before it is loaded.
   std::ofstream(path, std::ios::binary) << text;
   return path;
}

std::string eight_lines(const std::string &gfx, const std::string &cpu, const std::string &draw,
                        const std::string &logic)
{
   return "# gfx\n" + gfx + "\n# cpu\n" + cpu + "\n# draw\n" + draw + "\n# logic\n" + logic + "\n";
}

// Everything one load produces: load_config_file's result, all it printed, and the environment it
// filled.
struct Loaded {
   int result;
   std::string shown;
   GAME_ENV env;
};

Loaded load(const std::string &text)
{
   Loaded l;
   GAME_ENV *p = &l.env;
   // init_game_env fills l.env with its defaults in place, so any field a case never reaches still
   // holds the default it is compared with.
   init_game_env(&p);
   std::string path = config_file(text);
   testing::internal::CaptureStdout();
   l.result = load_config_file(&l.env, path.c_str());
   // Output still in stdio's buffer would be missed by the capture if it were not flushed first.
   fflush(stdout);
   l.shown = testing::internal::GetCapturedStdout();
   return l;
}

TEST(Config, DefaultsOfTheRecord)
{
   GAME_ENV env;
   // Every byte is first set to a non-zero pattern, so each zero or null checked below must come
   // from init_game_env.
   memset(&env, 0x5a, sizeof env);
   GAME_ENV *p = &env;
   EXPECT_EQ(TRUE, init_game_env(&p));
   EXPECT_EQ(0, env.score);
   EXPECT_EQ(100, env.life);
   EXPECT_EQ(1, env.trail_mode);
   EXPECT_EQ(20, env.trail_alpha);
   EXPECT_EQ(GFX_OPENGL_WINDOWED, env.gfx_card);
   EXPECT_EQ(-1, env.cpu_mode);
   // Fields expected to be 0 are checked together as one sum.
   EXPECT_EQ(0, env.elapsed_usec + env.draw_countdown + env.logic_countdown + env.rest_state);
   EXPECT_EQ(20000, env.draw_rate);
   EXPECT_EQ(10000, env.logic_rate);
   EXPECT_EQ(1, env.level);
   EXPECT_EQ(0, env.santa_x + env.shots + env.busted);
   EXPECT_EQ(nullptr, env.buffer);
   EXPECT_EQ(nullptr, env.stats);
}

// One file's text and everything expected from it; why is printed with any failed check to name
// the case.
struct Case {
   std::string text;
   int result;
   std::string shown;
   int gfx_card, cpu_mode, draw_rate, logic_rate;
   const char *why;
};

void expect_loaded(const Case &c)
{
   Loaded l = load(c.text);
   EXPECT_EQ(c.result, l.result) << c.why;
   EXPECT_EQ(c.shown, l.shown) << c.why;
   EXPECT_EQ(c.gfx_card, l.env.gfx_card) << c.why;
   EXPECT_EQ(c.cpu_mode, l.env.cpu_mode) << c.why;
   EXPECT_EQ(c.draw_rate, l.env.draw_rate) << c.why;
   EXPECT_EQ(c.logic_rate, l.env.logic_rate) << c.why;
}

TEST(Config, FilesAgainstMessagesAndValues)
{
   const int OGLW = GFX_OPENGL_WINDOWED;
   // In the failing cases, fields after the failed line keep init_game_env's values, which is why
   // they expect OGLW, -1, 20000 and 10000.
   const Case cases[] = {
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "15000", "5000"), TRUE, "", GFX_AUTODETECT, 0, 15000, 5000,
        "a clean file"},
       {eight_lines("GFX_DIRECTX_WIN", "CPU_USE_LESS", "1", "1000000"), TRUE, "", GFX_DIRECTX_WIN, 10, 1, 1000000,
        "the longer keyword wins over its prefix; bounds 1 and 1000000 are kept"},
       {eight_lines("GFX_DIRECTXYZ", "CPU_USE_FULL", "20000", "10000"), TRUE, "", GFX_DIRECTX, -1, 20000, 10000,
        "any other line starting GFX_DIRECTX selects the full-screen driver"},
       {eight_lines("GFX_OPENGL_WINDOWED and more", "CPU_USE_NICEST", "20000", "10000"), TRUE, "", OGLW, 0, 20000,
        10000, "only each keyword's own length counts"},
       {eight_lines("GFX_OPENGL_FULLSCREEN", "CPU_USE_LESS", "20000", "10000"), TRUE, "", GFX_OPENGL_FULLSCREEN, 10,
        20000, 10000, "full-screen OpenGL"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_IDLE", "20000", "10000"), TRUE, "", GFX_AUTODETECT, CPU_MODE_IDLE,
        20000, 10000, "sleeping until the next step: a value no rest time takes"},
       {eight_lines(" GFX_AUTODETECT", "CPU_USE_NICE", "20000", "10000"), TRUE, WARN_GFX, OGLW, 0, 20000, 10000,
        "a leading blank matches nothing"},
       {eight_lines("gfx_autodetect", "cpu_use_nice", "20000", "10000"), TRUE, std::string(WARN_GFX) + WARN_CPU,
        OGLW, -1, 20000, 10000, "lower case matches nothing; both warnings, in line order"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "1000001", "1000001"), TRUE,
        std::string(WARN_DRAW_HIGH) + WARN_LOGIC_HIGH, GFX_AUTODETECT, 0, 20000, 10000, "one past the top"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "0", "-5"), TRUE, std::string(WARN_DRAW_LOW) + WARN_LOGIC_LOW,
        GFX_AUTODETECT, 0, 20000, 10000, "zero and negative"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "", "fast"), TRUE, std::string(WARN_DRAW_LOW) + WARN_LOGIC_LOW,
        GFX_AUTODETECT, 0, 20000, 10000, "nothing, and letters only, read as 0"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "  12345 microseconds", "+777 us"), TRUE, "", GFX_AUTODETECT,
        0, 12345, 777, "leading blanks, a sign and trailing words"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "4294967297", "10000"), TRUE, WARN_DRAW_HIGH, GFX_AUTODETECT,
        0, 20000, 10000, "a value past the int range is too large, not wrapped to 1"},
       {"# gfx\nGFX_AUTODETECT\n# cpu\nCPU_USE_NICE\n# draw\n20000\n# logic\n10000", TRUE, "", GFX_AUTODETECT, 0,
        20000, 10000, "no newline after the last line"},
       {eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "20000", "10000") + "garbage\nmore\n", TRUE, "",
        GFX_AUTODETECT, 0, 20000, 10000, "nothing after line 8 is read"},
       {"", FALSE, "FATAL ERROR: Can not read comment ( line 1 ) in config.txt file ! \n", OGLW, -1, 20000, 10000,
        "an empty file"},
       {"# gfx\n", FALSE, "FATAL ERROR: Can not read GFX_CONFIG_MODE in config.txt file ! \n", OGLW, -1, 20000,
        10000, "one line"},
       {"# gfx\nGFX_AUTODETECT\n", FALSE, "FATAL ERROR: Can not read comment ( line 3 ) in config.txt file ! \n",
        GFX_AUTODETECT, -1, 20000, 10000, "two lines"},
       {"# gfx\nGFX_AUTODETECT\n# cpu\n", FALSE, "FATAL ERROR: Can not read CPU_MODE in config.txt file ! \n",
        GFX_AUTODETECT, -1, 20000, 10000, "three lines"},
       {"# gfx\nGFX_AUTODETECT\n# cpu\nCPU_USE_NICE\n", FALSE,
        "FATAL ERROR: Can not read comment ( line 5 ) in config.txt file ! \n", GFX_AUTODETECT, 0, 20000, 10000,
        "four lines"},
       {"# gfx\nGFX_AUTODETECT\n# cpu\nCPU_USE_NICE\n# draw\n", FALSE,
        "FATAL ERROR: Can not read DRAWING_UPDATE_RATE in config.txt file !\n", GFX_AUTODETECT, 0, 20000, 10000,
        "five lines"},
       {"# gfx\nGFX_AUTODETECT\n# cpu\nCPU_USE_NICE\n# draw\n5000\n", FALSE,
        "FATAL ERROR: Can not read comment ( line 7 ) in config.txt file ! \n", GFX_AUTODETECT, 0, 5000, 10000,
        "six lines"},
       {"# gfx\nbad\n# cpu\nbad\n# draw\n0\n# logic\n", FALSE,
        std::string(WARN_GFX) + WARN_CPU + WARN_DRAW_LOW + "FATAL ERROR: Can not read LOGIC_RATE in config.txt file !\n",
        OGLW, -1, 20000, 10000, "seven lines: the warnings of lines 2, 4 and 6 come first"},
   };
   // Each case is loaded through the one shared config.txt, in the order listed.
   for (const Case &c : cases)
      expect_loaded(c);
}

TEST(Config, AnyBytesGiveTheMessagesInOrder)
{
   using namespace std::string_literals;
   const int OGLW = GFX_OPENGL_WINDOWED;
   const std::string all_four = std::string(WARN_GFX) + WARN_CPU + WARN_DRAW_LOW + WARN_LOGIC_LOW;
   std::string crlf;
   // Each LF of a clean file becomes CR LF, which gives the same eight lines with a CR before each
   // line end.
   for (char c : eight_lines("GFX_AUTODETECT", "CPU_USE_NICE", "15000", "5000"))
      crlf += c == '\n' ? "\r\n"s : std::string(1, c);
   // bytes (37 i + 11) mod 256: every value, NUL among them; '\n' at i = 83 + 256 k, so
   // every line after the first starts with '/' and is 256 bytes long
   std::string binary;
   for (int i = 0; i < 4096; i++)
      binary += (char)((i * 37 + 11) & 0xff);
   // Each case names its whole expected output, so the number and order of the warnings are
   // checked as well as the values.
   const Case cases[] = {
       {crlf, TRUE, "", GFX_AUTODETECT, 0, 15000, 5000, "CR LF line ends read like LF ones"},
       {"# gfx\nGFX_AUTODETECT\0junk\n# cpu\nCPU_\0USE_NICE\n# draw\n\0\n# logic\n77\0 88\n"s, TRUE,
        std::string(WARN_CPU) + WARN_DRAW_LOW, GFX_AUTODETECT, -1, 20000, 77,
        "a NUL ends what a line says; the rest of the line is read and dropped"},
       {"# gfx\nGFX_AUTODETECT" + std::string(100000, 'x') + "\n# cpu\nCPU_USE_NICE\n# draw\n1\n# logic\n1\n", TRUE,
        std::string(WARN_CPU) + WARN_DRAW_LOW + WARN_LOGIC_LOW, GFX_AUTODETECT, -1, 20000, 10000,
        "a line of 100 000 characters is read in pieces of 1023, which take lines 3 to 8"},
       {std::string(100000, 'x'), TRUE, all_four, OGLW, -1, 20000, 10000, "one line of 100 000 characters alone"},
       {binary, TRUE, all_four, OGLW, -1, 20000, 10000, "binary data"},
   };
   for (const Case &c : cases)
      expect_loaded(c);
}

TEST(Config, LongCommentIsReadInTwoPieces)
{
   // A 1500-character comment: the first read takes 1023 characters, the second the rest,
   // which is judged as the graphics line; every later line of the file moves down by one.
   std::string comment = "#" + std::string(1022, 'x') + "GFX_AUTODETECT" + std::string(463, 'y');
   // The size confirms the split the case depends on: "#" and 1022 x's make the first 1023
   // characters, so GFX_AUTODETECT begins the second piece.
   ASSERT_EQ(1500u, comment.size());
   Loaded l = load(comment + "\nGFX_OPENGL_FULLSCREEN\nCPU_USE_LESS\n# draw\n12345\n# logic\n777\n");
   EXPECT_EQ(TRUE, l.result);
   EXPECT_EQ("", l.shown);
   EXPECT_EQ(GFX_AUTODETECT, l.env.gfx_card);
   EXPECT_EQ(10, l.env.cpu_mode);
   EXPECT_EQ(12345, l.env.draw_rate);
   EXPECT_EQ(777, l.env.logic_rate);
}

TEST(Config, MissingFile)
{
   Loaded l;
   GAME_ENV *p = &l.env;
   init_game_env(&p);
   testing::internal::CaptureStdout();
   // A fresh temporary folder holds no config.txt, so the open fails.
   EXPECT_EQ(FALSE, load_config_file(&l.env, (make_temp_dir() + "/config.txt").c_str()));
   EXPECT_EQ("FATAL ERROR: Can not open config.txt file ! \n", testing::internal::GetCapturedStdout());
}

TEST(ConfigDeathTest, FatalProblemEndsTheProgramWithStatusZero)
{
   std::string dir = make_temp_dir();
   GAME_ENV env;
   GAME_ENV *p = &env;
   init_game_env(&p);
   // EXPECT_EXIT runs the block in a child process, so only the child changes directory. An abort
   // there would end the child with a signal instead of status 0, which fails the expectation; the
   // empty pattern accepts any stderr.
   EXPECT_EXIT(
       {
          if (chdir(dir.c_str()) != 0)
             abort();
          configure_game(&p);
       },
       testing::ExitedWithCode(0), "");
}

TEST(Config, ShippedFileLoadsWithoutWarnings)
{
   // The shipped config.txt is read whole from the source tree and loaded through the same
   // temporary file as the other cases.
   Loaded l = load(std::string(std::istreambuf_iterator<char>(std::ifstream(source_path("config.txt")).rdbuf()),
                               std::istreambuf_iterator<char>()));
   EXPECT_EQ(TRUE, l.result);
   EXPECT_EQ("", l.shown);
   EXPECT_EQ(GFX_DIRECTX_WIN, l.env.gfx_card) << "the shipped file opens a window on any X display";
   EXPECT_EQ(CPU_MODE_IDLE, l.env.cpu_mode) << "the shipped file sleeps between steps";
   std::ifstream shipped(source_path("config.txt"));
   std::string line;
   for (int n = 1; n <= 3; n++)
      std::getline(shipped, line);
   EXPECT_EQ('#', line[0]);
   EXPECT_NE(std::string::npos, line.find("CPU_USE_IDLE")) << "the comment above the CPU line names it";
}

} // namespace
