// The end screen's files that need no window: the replays kept beside the high-score
// table as games enter it and drop out of it.
#include "app/endscreen.h"

#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/testlib.h"

namespace {

// The entry gets level 3 and a fixed date, so its replay names are predictable. strcpy expects a
// name that fits the name field, as the one-letter names here do.
HIGHSCORE entry(int score, const char *name)
{
   HIGHSCORE e = {score, 3, "2026-12-24", ""};
   strcpy(e.name, name);
   return e;
}

// Returns file names, not paths. A folder that does not exist gives an empty set instead of an
// exception, so a table that never had replays compares as empty.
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
   // Zero-initialised so count starts at 0; insert_highscore then places each score best first.
   HIGHSCORE_TABLE t = {};
   for (const auto &s : scores) {
      const HIGHSCORE e = entry(s.first, s.second);
      insert_highscore(&t, &e);
   }
   const std::string dir = highscore_replays_dir(table_path);
   std::filesystem::create_directories(dir);
   // Each replay file holds its own name as text, so a later read can tell whether an entry still
   // finds its own file after positions shift.
   for (int i = 0; i < t.count; i++)
      std::ofstream(dir + "/" + highscore_replay_name(&t, i)) << highscore_replay_name(&t, i);
   return t;
}

// Entering a game copies the game's replay under the new entry's name and deletes the replay of
// any entry that fell off the table. In the third case the two identical 100 J entries are named
// -J.replay and -J-2.replay, and the later one (-2) is the one removed.
TEST(EndScreen, AnEntrysReplayIsKeptAndTheOneThatDropsOutIsDeleted)
{
   struct Case {
      std::vector<std::pair<int, const char *>> before;
      int score;
      const char *kept, *dropped;
      const char *why;
   };
   const Case cases[] = {
      {{{900, "A"}, {800, "B"}}, 850, "850-3-2026-12-24-P.replay", NULL, "a table with room"},
      {{{900, "A"}, {800, "B"}, {700, "C"}, {600, "D"}, {500, "E"}, {400, "F"}, {300, "G"}, {200, "H"}, {100, "I"},
        {50, "J"}},
       650, "650-3-2026-12-24-P.replay", "50-3-2026-12-24-J.replay", "the tenth drops out"},
      {{{900, "A"}, {800, "B"}, {700, "C"}, {600, "D"}, {500, "E"}, {400, "F"}, {300, "G"}, {200, "H"}, {100, "J"},
        {100, "J"}},
       650, "650-3-2026-12-24-P.replay", "100-3-2026-12-24-J-2.replay",
       "of two entries alike, the later drops out and the earlier keeps its replay"},
   };
   for (const Case &c : cases) {
      const std::string dir = make_temp_dir();
      const std::string table_path = dir + "/highscores.txt", game = dir + "/last.replay";
      std::ofstream(game) << "this game";
      // Both this earlier table and the updated one are passed to keep_entry_replay, so this copy
      // is taken before enter_game changes t.
      const HIGHSCORE_TABLE before = table_with_replays(table_path, c.before);
      // The expected set starts from the replays present before the game; the kept name is added
      // and the dropped one removed.
      std::set<std::string> expected = replays_in(dir + "/replays");
      HIGHSCORE_TABLE t = before;
      const int at = enter_game(&t, c.score, 3, 0, "2026-12-24", "P");
      ASSERT_GE(at, 0) << c.why;

      keep_entry_replay(table_path, &before, &t, at, game);
      expected.insert(c.kept);
      if (c.dropped) {
         // erase returning 1 proves the dropped replay really existed before the call.
         EXPECT_EQ(1u, expected.erase(c.dropped)) << c.why;
      }
      EXPECT_EQ(expected, replays_in(dir + "/replays")) << c.why;
      // The new entry's replay holds the text of last.replay, so it is a copy of the game file.
      EXPECT_EQ("this game", read_file(dir + "/replays/" + c.kept)) << c.why;
      // Every other entry must still read back its own name, which would catch a replay that was
      // renamed or swapped when entries moved down.
      for (int i = 0; i < t.count; i++) {
         if (i != at) {
            EXPECT_EQ(highscore_replay_name(&t, i), read_file(dir + "/replays/" + highscore_replay_name(&t, i)))
               << c.why << ": entry " << i << " still finds its own replay";
         }
      }
      std::filesystem::remove_all(dir);
   }
}

// A full table of ten gains a score of 20 with an empty game path. No replay is written for the
// new entry, yet the tenth entry's file (score 1, J) is still deleted, leaving nine.
TEST(EndScreen, AGameWithoutAReplayStillDropsTheOneThatLeaves)
{
   const std::string dir = make_temp_dir(), table_path = dir + "/highscores.txt";
   const HIGHSCORE_TABLE before =
      table_with_replays(table_path, {{10, "A"}, {9, "B"}, {8, "C"}, {7, "D"}, {6, "E"}, {5, "F"}, {4, "G"}, {3, "H"},
                                      {2, "I"}, {1, "J"}});
   HIGHSCORE_TABLE t = before;
   const int at = enter_game(&t, 20, 3, 0, "2026-12-24", "P");
   keep_entry_replay(table_path, &before, &t, at, "");
   EXPECT_EQ(9u, replays_in(dir + "/replays").size());
   EXPECT_EQ(0u, replays_in(dir + "/replays").count("1-3-2026-12-24-J.replay"));
   std::filesystem::remove_all(dir);
}

} // namespace
