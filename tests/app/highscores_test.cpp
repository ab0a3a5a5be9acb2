// The high-score table: where entries go, what is kept, names cleaned, and the file:
// read, rewritten whole, and set aside when it is not a table.
#include "app/highscores.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/testlib.h"

namespace {

// Level defaults to 3 and the date is fixed, so the replay names in later tests can be written out
// in full.
HIGHSCORE entry(int score, const char *name, int level = 3)
{
   HIGHSCORE e;
   e.score = score;
   e.level = level;
   strcpy(e.date, "2026-12-24");
   strcpy(e.name, name);
   return e;
}

// Names are joined by single blanks in table order, giving one string that shows the whole order
// at once.
std::string names(const HIGHSCORE_TABLE &t)
{
   std::string s;
   for (int i = 0; i < t.count; i++)
      s += std::string(i ? " " : "") + t.entries[i].name;
   return s;
}

// Lists the folder, skipping names that begin with a dot, which also drops . and ..; the folder is
// expected to exist.
std::set<std::string> folder(const std::string &dir)
{
   std::set<std::string> found;
   DIR *d = opendir(dir.c_str());
   while (struct dirent *de = readdir(d))
      if (de->d_name[0] != '.')
         found.insert(de->d_name);
   closedir(d);
   return found;
}

// insert_highscore returns the index where the entry landed. An equal score goes below every entry
// already holding that score: d (500) lands after a at index 2, and e (900) lands after c at index
// 1.
TEST(Highscores, BestFirstAndAnEqualScoreBelowTheOlder)
{
   HIGHSCORE_TABLE t = {};
   struct Case {
      int score;
      const char *name;
      int index;
      const char *order;
   };
   const Case cases[] = {
      {500, "a", 0, "a"},
      {300, "b", 1, "a b"},
      {900, "c", 0, "c a b"},
      {500, "d", 2, "c a d b"}, // a tie goes below the entry that was there first
      {900, "e", 1, "c e a d b"},
      {1, "f", 5, "c e a d b f"},
   };
   for (const Case &c : cases) {
      HIGHSCORE e = entry(c.score, c.name);
      EXPECT_EQ(c.index, insert_highscore(&t, &e)) << c.name;
      EXPECT_EQ(c.order, names(t)) << c.name;
   }
}

// With ten kept, a score equal to the tenth would go below it to eleventh place, so -1 is returned
// and the table is unchanged. 550 lands at index 5, between 600 and 500, and 100 drops off while
// count stays 10.
TEST(Highscores, TenKept)
{
   HIGHSCORE_TABLE t = {};
   for (int i = 1; i <= 10; i++) {
      HIGHSCORE e = entry(100 * i, std::to_string(i).c_str());
      insert_highscore(&t, &e);
   }
   EXPECT_EQ("10 9 8 7 6 5 4 3 2 1", names(t));

   HIGHSCORE low = entry(100, "tie-with-last");
   EXPECT_EQ(-1, insert_highscore(&t, &low)) << "equal to the tenth: below it, so out";
   EXPECT_EQ("10 9 8 7 6 5 4 3 2 1", names(t));

   HIGHSCORE mid = entry(550, "mid");
   EXPECT_EQ(5, insert_highscore(&t, &mid));
   EXPECT_EQ(10, t.count);
   EXPECT_EQ("10 9 8 7 6 mid 5 4 3 2", names(t)) << "the tenth dropped";
}

// enter_game returns -1 and leaves the table empty when the jump flag is set or the score is 0.
// Otherwise it stores the level and date as given and cleans the name, so the tab becomes a blank.
TEST(Highscores, OnlyAScoringGameWithoutTheJumpIsEntered)
{
   struct Case {
      int score, jumped, index;
      const char *why;
   };
   const Case cases[] = {
      {120, 0, 0, "a score, played through"},
      {120, 1, -1, "the S+T jump was used"},
      {0, 0, -1, "nothing scored"},
   };
   for (const Case &c : cases) {
      HIGHSCORE_TABLE t = {};
      EXPECT_EQ(c.index, enter_game(&t, c.score, 4, c.jumped, "2026-01-02", "ann\tlee")) << c.why;
      EXPECT_EQ(c.index < 0 ? 0 : 1, t.count) << c.why;
   }
   HIGHSCORE_TABLE t = {};
   enter_game(&t, 120, 4, 0, "2026-01-02", "ann\tlee");
   EXPECT_STREQ("ann lee", t.entries[0].name) << "the name is cleaned on the way in";
   EXPECT_STREQ("2026-01-02", t.entries[0].date);
   EXPECT_EQ(4, t.entries[0].level);
}

// Control characters fold into one blank per run, so \r\n is a single blank, and the ends are
// trimmed. Each non-ASCII character, whether a whole UTF-8 sequence or a lone Latin-1 byte,
// becomes one '?'. Names are cut at 16 characters and a blank left at the cut is removed: "fifteen
// chars x yz" cuts to "fifteen chars x " and ends as 15 characters. Empty, blank-only or null
// input gives PLAYER.
TEST(Highscores, NamesAreCleaned)
{
   struct Case {
      const char *raw, *clean, *why;
   };
   const Case cases[] = {
      {"Santa", "Santa", "kept as it is"},
      {"a\tb", "a b", "a tab"},
      {"a\nb\r\nc", "a b c", "line ends, folded into one blank"},
      {"\x01" "x\x7f" "y", "x y", "other control characters"},
      {"  padded  ", "padded", "blanks trimmed"},
      {"J\xc3\xbcrgen", "J?rgen", "a two-byte UTF-8 character is one '?'"},
      {"\xe2\x98\x83 snow", "? snow", "a three-byte one"},
      {"caf\xe9", "caf?", "a Latin-1 byte"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop", "16 characters at most"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "?????????",
       "characters are counted, not bytes"},
      {"fifteen chars x yz", "fifteen chars x", "no blank left at the cut"},
      {"", "PLAYER", "empty"},
      {"\t\n ", "PLAYER", "nothing but blanks"},
      {NULL, "PLAYER", "null"},
   };
   for (const Case &c : cases) {
      char out[HIGHSCORE_NAME_MAX + 1];
      // Filling with 'X' first means a missing terminator or a leftover byte shows up in the
      // string compare.
      memset(out, 'X', sizeof out);
      clean_player_name(c.raw, out);
      EXPECT_STREQ(c.clean, out) << c.why;
   }
}

// Formatting what was parsed gives back the same bytes. Each line holds score, level, date and
// name separated by tabs and ends in a newline, and equal scores keep their file order. The second
// parse shows lines are sorted on load; empty text is a valid empty table.
TEST(Highscores, TextRoundTripAndSorting)
{
   const std::string text = "900\t10\t2026-12-24\tSanta Claus\n"
                            "900\t9\t2026-12-25\tRudolph\n"
                            "12\t1\t2027-01-01\tP?ter\n";
   HIGHSCORE_TABLE t;
   std::string why;
   ASSERT_EQ(TRUE, parse_highscores(text, &t, &why)) << why;
   EXPECT_EQ(3, t.count);
   EXPECT_EQ(text, format_highscores(&t));

   ASSERT_EQ(TRUE, parse_highscores("5\t1\t2026-01-01\tlow\n50\t2\t2026-01-01\thigh", &t, &why)) << why;
   EXPECT_EQ("high low", names(t)) << "sorted, and the last line may lack its line end";
   ASSERT_EQ(TRUE, parse_highscores("", &t, &why));
   EXPECT_EQ(0, t.count);
}

// Each text is refused with count 0 and a non-empty reason. A table needs exactly four
// tab-separated fields, a score of 1 to 9 digits, level 1..10, a YYYY-MM-DD date with a real
// month, and a name of 1..16 characters. Lines must end in LF only, with no empty lines and at
// most ten of them.
TEST(Highscores, WhatIsNotATable)
{
   std::string eleven;
   for (int i = 0; i < 11; i++)
      eleven += "10\t1\t2026-01-01\tx\n";
   struct Case {
      std::string text;
      const char *why;
   };
   const Case cases[] = {
      {"100\t1\t2026-01-01\n", "three fields"},
      {"100\t1\t2026-01-01\tx\ty\n", "five fields"},
      {"100 1 2026-01-01 x\n", "blanks for tabs"},
      {"-5\t1\t2026-01-01\tx\n", "a negative score"},
      {"1e3\t1\t2026-01-01\tx\n", "a score that is not digits"},
      {"1234567890\t1\t2026-01-01\tx\n", "a score past nine digits"},
      {"100\t0\t2026-01-01\tx\n", "level 0"},
      {"100\t11\t2026-01-01\tx\n", "level 11"},
      {"100\t1\t2026-13-01\tx\n", "month 13"},
      {"100\t1\t26-01-01\tx\n", "a short year"},
      {"100\t1\t2026-01-01\t\n", "an empty name"},
      {"100\t1\t2026-01-01\tabcdefghijklmnopq\n", "a name of 17 characters"},
      {"100\t1\t2026-01-01\tx\r\n", "a CR line end"},
      {"100\t1\t2026-01-01\tx\n\n", "an empty line"},
      {eleven, "eleven entries"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "a picture"},
   };
   for (const Case &c : cases) {
      HIGHSCORE_TABLE t;
      std::string why;
      EXPECT_EQ(FALSE, parse_highscores(c.text, &t, &why)) << c.why;
      EXPECT_EQ(0, t.count) << c.why;
      EXPECT_FALSE(why.empty()) << c.why;
   }
}

TEST(Highscores, SavedThroughARenameAndReadBack)
{
   // Two folder levels below the temporary folder do not exist yet, so save_highscores must create
   // them.
   const std::string dir = make_temp_dir() + "/new/folder";
   const std::string path = dir + "/highscores.txt";
   HIGHSCORE_TABLE t = {};
   HIGHSCORE a = entry(700, "first");
   insert_highscore(&t, &a);
   std::string notice;
   ASSERT_EQ(TRUE, save_highscores(path, &t, &notice)) << notice << ": the folder is made";
   const std::string old_text = read_file(path);
   EXPECT_EQ("700\t3\t2026-12-24\tfirst\n", old_text);

   /* a second name for the old file: a rewrite in place would change what it reads */
   const std::string other_name = dir + "/old-link";
   // The hard link keeps the old file reachable. It must still hold the old text after the second
   // save, which shows the save writes a new file and renames it over the path.
   ASSERT_EQ(0, link(path.c_str(), other_name.c_str()));
   HIGHSCORE b = entry(800, "second");
   insert_highscore(&t, &b);
   ASSERT_EQ(TRUE, save_highscores(path, &t, &notice)) << notice;
   EXPECT_EQ(old_text, read_file(other_name)) << "the old file was replaced, not rewritten";
   // Only these two names remain, so the temporary file written for the rename is gone.
   EXPECT_EQ((std::set<std::string>{"highscores.txt", "old-link"}), folder(dir)) << "no temporary file left";

   HIGHSCORE_TABLE back;
   ASSERT_EQ(TRUE, load_highscores(path, &back, &notice));
   EXPECT_EQ("", notice);
   EXPECT_EQ("second first", names(back));

   // A file that does not exist is not an error: it loads as an empty table with no notice.
   EXPECT_EQ(TRUE, load_highscores(dir + "/none.txt", &back, &notice)) << "no file: an empty table";
   EXPECT_EQ(0, back.count);
   EXPECT_EQ("", notice);
}

// A regular file where the folder should be makes the save fail. The notice says "not saved", and
// the blocking file is left as it was.
TEST(Highscores, ASaveThatCannotBeMadeLeavesTheOldFile)
{
   const std::string dir = make_temp_dir();
   /* a file where the folder should be */
   std::ofstream(dir + "/blocked") << "x";
   HIGHSCORE_TABLE t = {};
   HIGHSCORE a = entry(700, "first");
   insert_highscore(&t, &a);
   std::string notice;
   EXPECT_EQ(FALSE, save_highscores(dir + "/blocked/highscores.txt", &t, &notice));
   EXPECT_NE(std::string::npos, notice.find("not saved")) << notice;
   EXPECT_EQ("x", read_file(dir + "/blocked"));
}

// An unreadable table is renamed to path.bad, and loading still succeeds with an empty table and a
// one-line notice naming that file. A second damaged file goes to .bad.2 so the first is kept.
// highscores.txt itself is no longer in the folder afterwards.
TEST(Highscores, ADamagedFileIsSetAsideAndANewTableBegun)
{
   const std::string dir = make_temp_dir();
   const std::string path = dir + "/highscores.txt";
   const std::string first = "this is not\ta table\n";
   const std::string second = std::string("\0\0\0", 3);

   std::ofstream(path) << first;
   HIGHSCORE_TABLE t;
   std::string notice;
   EXPECT_EQ(TRUE, load_highscores(path, &t, &notice)) << "the table may be saved: the old file is safe";
   EXPECT_EQ(0, t.count);
   EXPECT_EQ(first, read_file(path + ".bad"));
   EXPECT_NE(std::string::npos, notice.find(path + ".bad")) << notice;
   EXPECT_EQ(std::string::npos, notice.find('\n')) << "one line";

   std::ofstream(path, std::ios::binary) << second;
   EXPECT_EQ(TRUE, load_highscores(path, &t, &notice));
   EXPECT_EQ(first, read_file(path + ".bad")) << "an earlier damaged file is not overwritten";
   EXPECT_EQ(second, read_file(path + ".bad.2"));
   EXPECT_EQ((std::set<std::string>{"highscores.txt.bad", "highscores.txt.bad.2"}), folder(dir));
}

// A folder at the table's path cannot be read as a file. Unlike a damaged file, this makes
// load_highscores return FALSE, with count 0 and a notice containing "cannot read".
TEST(Highscores, AFileThatCannotBeReadIsNotWrittenOver)
{
   const std::string dir = make_temp_dir();
   /* a folder by the file's name cannot be read as a file, even by root */
   const std::string path = dir + "/highscores.txt";
   ASSERT_EQ(0, mkdir(path.c_str(), 0700));
   HIGHSCORE_TABLE t;
   std::string notice;
   EXPECT_EQ(FALSE, load_highscores(path, &t, &notice));
   EXPECT_EQ(0, t.count);
   EXPECT_NE(std::string::npos, notice.find("cannot read")) << notice;
}

// Replay names follow score-level-date-name.replay, with a blank or slash in the name written as
// '_'. Entries that come out with the same name are numbered -2, -3 in table order, so Mrs/Claus
// counts as a repeat of Mrs Claus. The 400 entry has no number because its score differs.
TEST(Highscores, EachEntryHasItsOwnReplayName)
{
   HIGHSCORE_TABLE t = {};
   const HIGHSCORE entries[] = {entry(900, "Santa"), entry(500, "Mrs Claus"), entry(500, "Mrs/Claus"),
                                entry(500, "Mrs Claus"), entry(400, "Mrs Claus"), entry(300, "Rudolph", 10)};
   for (const HIGHSCORE &e : entries)
      insert_highscore(&t, &e);
   const char *want[] = {"900-3-2026-12-24-Santa.replay",       "500-3-2026-12-24-Mrs_Claus.replay",
                         "500-3-2026-12-24-Mrs_Claus-2.replay", "500-3-2026-12-24-Mrs_Claus-3.replay",
                         "400-3-2026-12-24-Mrs_Claus.replay",   "300-10-2026-12-24-Rudolph.replay"};
   for (int i = 0; i < t.count; i++)
      EXPECT_EQ(want[i], highscore_replay_name(&t, i)) << "entry " << i;

   /* a new game goes below its equals: no name above it changes */
   const HIGHSCORE later = entry(500, "Mrs?Claus");
   // Mrs?Claus also maps to Mrs_Claus. Placed at index 4, below the three 500s, it takes -4, and
   // entries 0-3 keep their names. Rudolph moves to index 6 with the same name, because names
   // depend on the entry and its equals above, not on position.
   ASSERT_EQ(4, insert_highscore(&t, &later));
   EXPECT_EQ("500-3-2026-12-24-Mrs_Claus-4.replay", highscore_replay_name(&t, 4));
   for (int i = 0; i < 4; i++)
      EXPECT_EQ(want[i], highscore_replay_name(&t, i)) << "entry " << i;
   EXPECT_EQ(want[5], highscore_replay_name(&t, 6));

   // The replays folder sits beside the table file; a bare file name gives the relative "replays".
   EXPECT_EQ("/home/p/.local/share/snowhold/replays",
             highscore_replays_dir("/home/p/.local/share/snowhold/highscores.txt"));
   EXPECT_EQ("replays", highscore_replays_dir("highscores.txt"));
}

/* The date of the moment t, `east_hours` ahead of UTC, worked out from UTC apart from
   the C library's time zones. */
std::string date_east_of_utc(time_t t, int east_hours)
{
   // Shifting the time value and reading it as UTC gives the calendar date at a fixed offset
   // without going through TZ.
   const time_t shifted = t + east_hours * 3600;
   struct tm parts;
   gmtime_r(&shifted, &parts);
   char text[16];
   strftime(text, sizeof text, "%Y-%m-%d", &parts);
   return text;
}

/* Run in time zones far from UTC (written the POSIX way, so no zone files are needed): at
   any hour of the day one of the two is on another day than UTC, so a date taken in UTC
   shows here whatever zone the machine is in. */
TEST(Highscores, TodayIsTheIsoDateOfTheLocalTimeZone)
{
   struct Zone {
      const char *tz;
      int east_hours;
   };
   // POSIX TZ strings carry the sign opposite to the offset: "<+14>-14" is 14 hours east of UTC
   // and "<-12>12" is 12 hours west.
   const Zone zones[] = {{"<+14>-14", 14}, {"<-12>12", -12}};
   // TZ is saved so it can be restored, or unset, once the zones have been tried, leaving later
   // tests in the machine's own zone.
   const char *had = getenv("TZ");
   const std::string tz_before = had ? had : "";
   for (const Zone &z : zones) {
      setenv("TZ", z.tz, 1);
      tzset();
      char date[11];
      std::string expected;
      // The expected date comes from the time taken before today_iso_date and is checked against
      // the time after it. If the day turned in between, the two disagree and the reading is
      // repeated.
      for (;;) { // read again if the day turned while it was taken
         const time_t before = time(NULL);
         today_iso_date(date);
         expected = date_east_of_utc(before, z.east_hours);
         if (expected == date_east_of_utc(time(NULL), z.east_hours))
            break;
      }
      EXPECT_EQ(expected, date) << "in UTC" << std::showpos << z.east_hours << ", where UTC's day is "
                                << date_east_of_utc(time(NULL), 0);
      HIGHSCORE_TABLE t;
      std::string why;
      // The date produced must also pass the table's own date check, so an entry saved today can
      // be read back.
      EXPECT_EQ(TRUE, parse_highscores(std::string("1\t1\t") + date + "\tx\n", &t, &why)) << date << ": " << why;
   }
   if (had)
      setenv("TZ", tz_before.c_str(), 1);
   else
      unsetenv("TZ");
   tzset();
}

} // namespace
