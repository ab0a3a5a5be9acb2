// The high-score file and the replays beside it: kept as games enter the table and drop
// out of it, never one entry's replay over another's, and two games or twenty at once
// on one account lose no entry (and, switching settings meanwhile, no setting).
#include "app/scorefile.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "tests/testlib.h"

namespace {

// Every entry has 3 in its second field and the same date. Replay names therefore differ only by
// score, name and suffix, as in 850-3-<date>-P.replay.
HIGHSCORE entry(int score, const char *name)
{
   HIGHSCORE e = {score, 3, "2026-12-24", ""};
   // The name must fit HIGHSCORE's name field, and every name used here is short.
   strcpy(e.name, name);
   return e;
}

// A folder that does not exist, as before any replay is kept, gives an empty set.
std::set<std::string> replays_in(const std::string &dir)
{
   std::set<std::string> found;
   if (std::filesystem::exists(dir))
      for (const auto &f : std::filesystem::directory_iterator(dir))
         found.insert(f.path().filename().string());
   return found;
}

/* A table of `scores`, best first, each entry with its replay in place, saying its
   own name. */
HIGHSCORE_TABLE table_with_replays(const std::string &table_path, std::vector<std::pair<int, const char *>> scores)
{
   // The table starts zeroed with no entries. insert_highscore places each entry, so the order
   // given needs no sorting.
   HIGHSCORE_TABLE t = {};
   for (const auto &s : scores) {
      const HIGHSCORE e = entry(s.first, s.second);
      insert_highscore(&t, &e);
   }
   const std::string dir = highscore_replays_dir(table_path);
   std::filesystem::create_directories(dir);
   for (int i = 0; i < t.count; i++)
      std::ofstream(dir + "/" + highscore_replay_name(&t, i)) << highscore_replay_name(&t, i);
   return t;
}

TEST(EndScreen, AnEntrysReplayIsKeptAndTheOneThatDropsOutIsDeleted)
{
   struct Case {
      std::vector<std::pair<int, const char *>> before;
      int score;
      const char *kept, *dropped;
      const char *why;
   };
   // In the third case the two equal "100 J" entries get names without and with ".2". When P at
   // 650 pushes the tenth out, the later one's file is the one deleted.
   const Case cases[] = {
      {{{900, "A"}, {800, "B"}}, 850, "850-3-2026-12-24-P.replay", NULL, "a table with room"},
      {{{900, "A"}, {800, "B"}, {700, "C"}, {600, "D"}, {500, "E"}, {400, "F"}, {300, "G"}, {200, "H"}, {100, "I"},
        {50, "J"}},
       650, "650-3-2026-12-24-P.replay", "50-3-2026-12-24-J.replay", "the tenth drops out"},
      {{{900, "A"}, {800, "B"}, {700, "C"}, {600, "D"}, {500, "E"}, {400, "F"}, {300, "G"}, {200, "H"}, {100, "J"},
        {100, "J"}},
       650, "650-3-2026-12-24-P.replay", "100-3-2026-12-24-J.2.replay",
       "of two entries alike, the later drops out and the earlier keeps its replay"},
   };
   for (const Case &c : cases) {
      const std::string dir = make_temp_dir();
      const std::string table_path = dir + "/highscores.txt", game = dir + "/last.replay";
      std::ofstream(game) << "this game";
      // keep_entry_replay compares this table with the one after the entry to find who dropped
      // out.
      const HIGHSCORE_TABLE before = table_with_replays(table_path, c.before);
      std::set<std::string> expected = replays_in(dir + "/replays");
      HIGHSCORE_TABLE t = before;
      // The return value is the row the game entered. It is negative if the game did not enter,
      // which the assertion rules out.
      const int at = enter_game(&t, c.score, 3, 0, "2026-12-24", "P");
      ASSERT_GE(at, 0) << c.why;

      keep_entry_replay(table_path, &before, &t, at, game);
      expected.insert(c.kept);
      if (c.dropped) {
         // erase returns 1 only if the dropped name was among the replays before, so this also
         // checks the setup.
         EXPECT_EQ(1u, expected.erase(c.dropped)) << c.why;
      }
      EXPECT_EQ(expected, replays_in(dir + "/replays")) << c.why;
      EXPECT_EQ("this game", read_file(dir + "/replays/" + c.kept)) << c.why;
      // Entries shifted down by the new row must still find their files under the names their new
      // rows give.
      for (int i = 0; i < t.count; i++) {
         if (i != at) {
            EXPECT_EQ(highscore_replay_name(&t, i), read_file(dir + "/replays/" + highscore_replay_name(&t, i)))
               << c.why << ": entry " << i << " still finds its own replay";
         }
      }
      std::filesystem::remove_all(dir);
   }
}

TEST(EndScreen, AGameWithoutAReplayStillDropsTheOneThatLeaves)
{
   const std::string dir = make_temp_dir(), table_path = dir + "/highscores.txt";
   const HIGHSCORE_TABLE before =
      table_with_replays(table_path, {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}, {5, "F"}, {4, "G"}, {3, "H"},
                                      {2, "I"}, {1, "J"}});
   HIGHSCORE_TABLE t = before;
   const int at = enter_game(&t, 20, 3, 0, "2026-12-24", "P");
   // An empty replay path stands for a game without a replay. The ten files before, minus J's,
   // leave 9.
   keep_entry_replay(table_path, &before, &t, at, "");
   EXPECT_EQ(9u, replays_in(dir + "/replays").size());
   EXPECT_EQ(0u, replays_in(dir + "/replays").count("1-3-2026-12-24-J.replay"));
   std::filesystem::remove_all(dir);
}

TEST(ScoreFile, ANameThatLooksLikeASuffixTakesNoOtherEntrysReplay)
{
   /* one burst with one shot scores 400: equal entries are common */
   const std::string dir = make_temp_dir(), path = dir + "/highscores.txt", game = dir + "/last.replay";
   struct Game {
      const char *name, *kept;
   };
   // Four equal games of 400 are entered in turn. The second "root" gets ".2". The name "root.2"
   // has its dot written as '_', so it cannot take the suffixed name. "root-2" keeps its dash.
   const Game games[] = {{"root-2", "400-1-2026-12-24-root-2.replay"},
                         {"root", "400-1-2026-12-24-root.replay"},
                         {"root", "400-1-2026-12-24-root.2.replay"},
                         {"root.2", "400-1-2026-12-24-root_2.replay"}};
   for (const Game &g : games) {
      // The game file is rewritten with text naming the expected replay, so each replay's content
      // shows which game it came from.
      std::ofstream(game) << "the game of " << g.kept;
      HIGHSCORE_TABLE t;
      SCORE_ENTRY mine;
      int at;
      std::string notice;
      ASSERT_EQ(TRUE, enter_game_in_file(path, 400, 1, 0, "2026-12-24", g.name, game, &t, &mine, &at, &notice))
         << notice;
      EXPECT_EQ(std::string("the game of ") + g.kept, read_file(dir + "/replays/" + g.kept)) << g.name;
   }
   std::set<std::string> all;
   // After all four entries, each replay must still hold its own game's text, so no later entry
   // wrote over or renamed an earlier one.
   for (const Game &g : games) {
      all.insert(g.kept);
      EXPECT_EQ(std::string("the game of ") + g.kept, read_file(dir + "/replays/" + g.kept))
         << "each entry keeps its own replay";
   }
   EXPECT_EQ(all, replays_in(dir + "/replays"));
   std::filesystem::remove_all(dir);
}

/* The replays folder as entry name -> the game its replay is of, for the table in the file. */
std::map<std::string, std::string> entries_and_replays(const std::string &path)
{
   HIGHSCORE_TABLE t;
   std::string notice;
   std::map<std::string, std::string> found;
   EXPECT_EQ(TRUE, load_highscores(path, &t, &notice)) << notice;
   for (int i = 0; i < t.count; i++)
      found[t.entries[i].name] = read_file(highscore_replays_dir(path) + "/" + highscore_replay_name(&t, i));
   return found;
}

TEST(ScoreFile, TwoGamesOnOneAccountKeepBothEntries)
{
   /* A waits on its end screen while B finishes and is entered; then A renames its entry.
      A's table of before B must not come back. */
   const std::string dir = make_temp_dir(), path = dir + "/highscores.txt";
   std::ofstream(dir + "/a.replay") << "game A";
   std::ofstream(dir + "/b.replay") << "game B";
   HIGHSCORE_TABLE ta, tb;
   SCORE_ENTRY a, b;
   int at_a, at_b, row;
   std::string notice;
   // A and B are equal in score, level and date. B goes below A, and its replay carries the ".2"
   // suffix.
   ASSERT_EQ(TRUE, enter_game_in_file(path, 400, 1, 0, "2026-12-24", "P", dir + "/a.replay", &ta, &a, &at_a, &notice));
   ASSERT_EQ(TRUE, enter_game_in_file(path, 400, 1, 0, "2026-12-24", "P", dir + "/b.replay", &tb, &b, &at_b, &notice));
   EXPECT_EQ(1, at_b) << "below its equal";
   // Renaming by A's SCORE_ENTRY reloads the file, so ta becomes the file's table, B included,
   // with A at row 0.
   ASSERT_EQ(TRUE, rename_entry_in_file(path, &a, "Alice", &ta, &row, &notice)) << notice;
   EXPECT_EQ(0, row);
   EXPECT_EQ(2, ta.count) << "A's table is the file's, with B in it";
   // Once A is renamed, B is the only P left, so its replay name has no suffix and the file must
   // move.
   EXPECT_EQ((std::map<std::string, std::string>{{"Alice", "game A"}, {"P", "game B"}}), entries_and_replays(path))
      << "B's replay moved to the name its entry has now that A's is renamed";
   // Renaming through tb, B's table from before A's rename, must still find B's entry in the file.
   ASSERT_EQ(TRUE, rename_entry_in_file(path, &b, "Bob", &tb, &row, &notice)) << notice;
   EXPECT_EQ((std::map<std::string, std::string>{{"Alice", "game A"}, {"Bob", "game B"}}), entries_and_replays(path));
   // Exactly two files remain, so no suffixed file is left behind.
   EXPECT_EQ(2u, replays_in(dir + "/replays").size());
   std::filesystem::remove_all(dir);
}

TEST(ScoreFile, TwentyGamesAtOnceLoseNoEntryAndNoSetting)
{
   /* each game enters the table and switches one setting at the same moment, as a player
      pressing Enter, then M, N or F11 would */
   const std::string dir = make_temp_dir(), path = dir + "/data/highscores.txt";
   const std::string settings = dir + "/config/settings.cfg";
   // Scores run from 100 to 119 and the table holds ten, so P10 to P19 stay.
   enum { GAMES = 20 };
   int go[2];
   // Each child blocks reading the pipe until the parent closes its write end. Every read then
   // returns 0 at once, so the twenty start together.
   ASSERT_EQ(0, pipe(go));
   pid_t games[GAMES];
   for (int i = 0; i < GAMES; i++) {
      games[i] = fork();
      if (games[i] == 0) {
         // The child closes its own copy of the write end, or its read would never see the end of
         // the pipe.
         close(go[1]);
         char c;
         if (read(go[0], &c, 1) != 0) /* the start: the pipe closes for all at once */
            _exit(3);
         const std::string replay = dir + "/game" + std::to_string(i);
         std::ofstream(replay) << "game " << i;
         HIGHSCORE_TABLE t;
         SCORE_ENTRY mine;
         int at;
         std::string notice;
         const std::string name = "P" + std::to_string(i);
         // Exit codes: 1 means the entry failed, 2 the settings save failed and 3 a bad start. The
         // parent accepts only 0.
         if (!enter_game_in_file(path, 100 + i, 1, 0, "2026-12-24", name.c_str(), replay, &t, &mine, &at, &notice))
            _exit(1);
         SETTINGS s;
         init_settings(&s);
         // Every child sets all four fields to the same values but writes only the key for i % 4.
         // The file must end with all four keys, whichever child wrote last.
         const unsigned keys[] = {SETTINGS_KEY_MUSIC, SETTINGS_KEY_SOUNDS, SETTINGS_KEY_FULLSCREEN, SETTINGS_KEY_SCALE};
         s.music = s.sounds = 0;
         s.fullscreen = 1;
         s.scale = 3;
         // _exit ends the child without running the test framework's exit handlers.
         _exit(save_settings_keys(&s, keys[i % 4], settings, &notice) ? 0 : 2);
      }
   }
   close(go[0]);
   // Closing the write end is what releases the waiting children.
   close(go[1]);
   for (pid_t pid : games) {
      int status;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a game's save failed";
   }
   std::map<std::string, std::string> want;
   for (int i = GAMES - 10; i < GAMES; i++)
      want["P" + std::to_string(i)] = "game " + std::to_string(i);
   EXPECT_EQ(want, entries_and_replays(path)) << "the ten best of twenty, each with its own replay";
   // The replays folder sits beside data/highscores.txt, and ten of its twenty replays must be
   // gone.
   EXPECT_EQ(10u, replays_in(dir + "/data/replays").size()) << "the others' replays deleted as they dropped out";

   SETTINGS back;
   init_settings(&back);
   std::string notice;
   // Each of the four keys was written by different children, and every one must read back.
   ASSERT_EQ(TRUE, load_settings(&back, settings, &notice)) << notice;
   EXPECT_EQ(0, back.music);
   EXPECT_EQ(0, back.sounds);
   EXPECT_EQ(1, back.fullscreen);
   EXPECT_EQ(3, back.scale);
   std::filesystem::remove_all(dir);
}

} // namespace
