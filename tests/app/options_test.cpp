// The command line: what each argument list gives (status, output, error), and the
// version string as the build sets it.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options.h"

namespace {

// Holds one parse_options call's status, the text it wrote to each stream, and the options it
// filled in.
struct Parsed {
   int result;
   std::string out, err;
   OPTIONS opts;
};

// The program name is put in front as argv[0], and both streams go to open_memstream buffers.
// These buffers are only brought up to date on flush or close, so the streams are closed before
// the text is copied into strings and freed.
Parsed parse(std::vector<const char *> args)
{
   args.insert(args.begin(), "snowhold");
   Parsed p;
   char *out_text = NULL, *err_text = NULL;
   size_t out_size = 0, err_size = 0;
   FILE *out = open_memstream(&out_text, &out_size);
   FILE *err = open_memstream(&err_text, &err_size);
   // const_cast is needed because the vector holds const char * while parse_options takes char
   // *const *.
   p.result = parse_options((int)args.size(), const_cast<char *const *>(args.data()), &p.opts, out, err);
   fclose(out);
   fclose(err);
   p.out = out_text;
   p.err = err_text;
   free(out_text);
   free(err_text);
   return p;
}

// OPTIONS_PLAY means run, 0 follows help or version with the text on stdout, and 2 is any error,
// with the message and usage on stderr. Help wins over version in either order, and an error
// decides the status even after --help. After "--", any argument is unexpected. The expected texts
// are prefixes only.
TEST(Options, StatusesAndWhereTheTextGoes)
{
   struct Case {
      std::vector<const char *> args;
      int result;
      const char *out_starts, *err_starts;
   };
   const Case cases[] = {
      {{}, OPTIONS_PLAY, "", ""},
      {{"--"}, OPTIONS_PLAY, "", ""},
      {{"--help"}, 0, "Snowhold: ", ""},
      {{"-h"}, 0, "Snowhold: ", ""},
      {{"--version"}, 0, "snowhold ", ""},
      {{"--version", "--help"}, 0, "Snowhold: ", ""},
      {{"--bogus"}, 2, "", "snowhold: unknown option '--bogus'\nUsage: snowhold [OPTION]...\n"},
      {{"--bogus=1"}, 2, "", "snowhold: unknown option '--bogus'\n"},
      {{"-x"}, 2, "", "snowhold: unknown option '-x'\n"},
      {{"-hh"}, 2, "", "snowhold: unknown option '-hh'\n"},
      {{"--versionx"}, 2, "", "snowhold: unknown option '--versionx'\n"},
      {{"--help=yes"}, 2, "", "snowhold: option '--help' takes no value\n"},
      {{"play"}, 2, "", "snowhold: unexpected argument 'play'\n"},
      {{"-"}, 2, "", "snowhold: unexpected argument '-'\n"},
      {{"--", "--help"}, 2, "", "snowhold: unexpected argument '--help'\n"},
      {{"--help", "--bogus"}, 2, "", "snowhold: unknown option '--bogus'\n"},
      {{"--scale", "5"}, 2, "", "snowhold: --scale takes 1, 2, 3 or 4, not '5'\nUsage: "},
      {{"--scale=0"}, 2, "", "snowhold: --scale takes 1, 2, 3 or 4, not '0'\n"},
      {{"--scale", "22"}, 2, "", "snowhold: --scale takes 1, 2, 3 or 4, not '22'\n"},
      {{"--scale="}, 2, "", "snowhold: --scale takes 1, 2, 3 or 4, not ''\n"},
      {{"--scale"}, 2, "", "snowhold: option '--scale' needs a value (N)\n"},
      {{"--mute=1"}, 2, "", "snowhold: option '--mute' takes no value\n"},
      {{"--stats"}, OPTIONS_PLAY, "", ""},
      {{"--stats=1"}, 2, "", "snowhold: option '--stats' takes no value\n"},
      {{"--record", "a.replay"}, OPTIONS_PLAY, "", ""},
      {{"--replay=a.replay"}, OPTIONS_PLAY, "", ""},
      {{"--record"}, 2, "", "snowhold: option '--record' needs a value (FILE)\n"},
      {{"--replay="}, 2, "", "snowhold: --replay needs a file name\n"},
      {{"--submit", ""}, 2, "", "snowhold: --submit needs a file name\n"},
      {{"--record", "a", "--replay", "b"}, 2, "", "snowhold: --record and --replay cannot go together"},
   };
   for (const Case &c : cases) {
      std::string line;
      for (const char *a : c.args)
         line += std::string(a) + " ";
      Parsed p = parse(c.args);
      EXPECT_EQ(c.result, p.result) << line;
      // rfind(prefix, 0) returns 0 only when the text starts with the prefix. An empty prefix
      // always matches, so the checks below require wholly empty output in that case.
      EXPECT_EQ(0u, p.out.rfind(c.out_starts, 0)) << line << "\n" << p.out;
      EXPECT_EQ(0u, p.err.rfind(c.err_starts, 0)) << line << "\n" << p.err;
      if (!*c.out_starts) {
         EXPECT_EQ("", p.out) << line;
      }
      if (!*c.err_starts) {
         EXPECT_EQ("", p.err) << line;
      }
   }
}

// The last of --windowed and --fullscreen wins, and so does the last --scale. Scale 0 means none
// was given, and OPTIONS_SCREEN_KEPT means neither screen option was given. no_demo and no_gamepad
// default to 0, so shorter rows leave them unset.
TEST(Options, ChoicesForOneRun)
{
   struct Case {
      std::vector<const char *> args;
      int screen, scale, mute, no_sound, no_demo = 0;
      int no_gamepad = 0;
   };
   const Case cases[] = {
      {{}, OPTIONS_SCREEN_KEPT, 0, 0, 0},
      {{"--windowed"}, OPTIONS_SCREEN_WINDOWED, 0, 0, 0},
      {{"--fullscreen"}, OPTIONS_SCREEN_FULL, 0, 0, 0},
      {{"--fullscreen", "--windowed"}, OPTIONS_SCREEN_WINDOWED, 0, 0, 0},
      {{"--scale", "1"}, OPTIONS_SCREEN_KEPT, 1, 0, 0},
      {{"--scale=4", "--scale", "2"}, OPTIONS_SCREEN_KEPT, 2, 0, 0},
      {{"--mute"}, OPTIONS_SCREEN_KEPT, 0, 1, 0},
      {{"--no-sound", "--scale=3", "--fullscreen"}, OPTIONS_SCREEN_FULL, 3, 0, 1},
      {{"--no-demo", "--mute"}, OPTIONS_SCREEN_KEPT, 0, 1, 0, 1},
      {{"--no-gamepad", "--mute"}, OPTIONS_SCREEN_KEPT, 0, 1, 0, 0, 1},
   };
   for (const Case &c : cases) {
      Parsed p = parse(c.args);
      ASSERT_EQ(OPTIONS_PLAY, p.result) << p.err;
      EXPECT_EQ(c.screen, p.opts.screen);
      EXPECT_EQ(c.scale, p.opts.scale);
      EXPECT_EQ(c.mute, p.opts.mute);
      EXPECT_EQ(c.no_sound, p.opts.no_sound);
      EXPECT_EQ(c.no_demo, p.opts.no_demo);
      EXPECT_EQ(c.no_gamepad, p.opts.no_gamepad);
   }
}

TEST(Options, VersionIsTheProjectsOwn)
{
   Parsed p = parse({"--version"});
   // The printed version is exactly SNOWHOLD_VERSION as the build defines it, after the program
   // name.
   EXPECT_EQ(std::string("snowhold ") + SNOWHOLD_VERSION + "\n", p.out);
   unsigned major, minor, patch;
   char end = 0;
   // %c picks up the character right after the patch number, which must be the line end. A version
   // with anything after the third number, such as -rc1, fails here.
   EXPECT_EQ(4, sscanf(p.out.c_str(), "snowhold %u.%u.%u%c", &major, &minor, &patch, &end)) << p.out;
   EXPECT_EQ('\n', end) << p.out;
}

// A repeated --record keeps the last value given. A value that starts with '-' after --replay is
// taken as the file name, not read as an option.
TEST(Options, TheReplayFilesAreTheLastGiven)
{
   Parsed p = parse({"--record", "a.replay", "--record=b.replay"});
   EXPECT_STREQ("b.replay", p.opts.record);
   EXPECT_EQ(nullptr, p.opts.replay);
   p = parse({"--replay", "-x.replay"});
   EXPECT_STREQ("-x.replay", p.opts.replay) << "a value, not an option";
   EXPECT_EQ(nullptr, parse({}).opts.record);
}

// stats is set only by --stats itself, and a trailing "--" does not change it.
TEST(Options, StatsIsAskedForOnlyByItsOption)
{
   EXPECT_EQ(1, parse({"--stats"}).opts.stats);
   EXPECT_EQ(1, parse({"--stats", "--"}).opts.stats);
   EXPECT_EQ(0, parse({}).opts.stats);
}

// The help must name the config.txt lookup places, then DATA, patches.dat, the settings, table,
// replay and replays paths, the keys and the exit statuses, in that order.
TEST(Options, HelpListsTheFilesInLookupOrder)
{
   Parsed p = parse({"--help"});
   const char *in_order[] = {"Usage: snowhold [OPTION]...", "--version", "--stats", "config.txt", "1. ./config.txt",
                             "2. ", "/snowhold/config.txt", "3. ", "DATA/", "1. ./DATA", "2. ", "patches.dat",
                             "1. ", "/patches.dat", "settings.cfg", "/snowhold/settings.cfg", "highscores.txt",
                             "/snowhold/highscores.txt", "last.replay", "/snowhold/last.replay", "replays/",
                             "/snowhold/replays/", "Space", "Exit status:", "255", "2 "};
   size_t at = 0;
   for (const char *text : in_order) {
      size_t found = p.out.find(text, at);
      ASSERT_NE(std::string::npos, found) << "'" << text << "' after offset " << at << " in\n" << p.out;
      // Searching on from one past each match's start keeps the order strict while letting short
      // texts such as "2. " be found right after a longer one.
      at = found + 1;
   }
}

} // namespace
