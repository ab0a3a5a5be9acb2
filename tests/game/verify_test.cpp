// The verifier: every recorded game of tests/replays and every demo of DATA/DEMOS proves
// the result its trailer holds (so a change of the rules that breaks a shipped demo fails
// here), and damaged, tampered and foreign files are not valid, each with its reason.
#include "game/verify.h"

#include <gtest/gtest.h>

#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/replay.h"
#include "support/files.h"
#include "support/sha256.h"
#include "tests/game/replay_edit.h"
#include "tests/testlib.h"

namespace {

class Verify : public ::testing::Test {
 protected:
   std::string dir = make_temp_dir();

   // Every test needs a started verifier; a failed start stops the test with the reason, and the
   // relative paths used in the tests resolve against the source tree after chdir.
   void SetUp() override
   {
      /* the game's DATA/ is found from the working directory, as the game finds it */
      ASSERT_EQ(0, chdir(source_path("").c_str()));
      std::string why;
      ASSERT_TRUE(start_verifier(&why)) << why;
   }
   void TearDown() override { std::filesystem::remove_all(dir); }

   // Runs verify_replay on the bytes and checks on every call that its return value equals
   // report.valid, so callers need only look at the report.
   VERIFY_REPORT verify(const std::string &bytes)
   {
      VERIFY_REPORT report;
      const int proved = verify_replay(bytes.data(), bytes.size(), &report);
      EXPECT_EQ(proved, report.valid);
      return report;
   }
};

TEST_F(Verify, RecordedGamesAndDemosProveTheResultsTheyHold)
{
   // Flags expected for the files known by name; files not listed get only the general checks.
   struct Known {
      const char *name;
      int jumped, table;
   };
   const Known known[] = {{"won.replay", 0, 0},  {"lost.replay", 0, 0},  {"jump.replay", 1, 0},
                          {"demo1.replay", 0, 1}, {"demo2.replay", 1, 0}};
   std::vector<std::string> files = files_in_folder("tests/replays", ".replay");
   const std::vector<std::string> demos = files_in_folder("DATA/DEMOS", ".replay");
   // Guards against an empty or missing DATA/DEMOS, which would let the loop pass without checking
   // a single demo.
   ASSERT_GE(demos.size(), 2u) << "the game ships two demos or more";
   files.insert(files.end(), demos.begin(), demos.end());
   for (const std::string &file : files) {
      const std::string bytes = read_file(file);
      char reason[256] = "";
      // The trailer is read with the replay reader, apart from the verifier, so the result the
      // verifier replays is compared with what the file claims.
      REPLAY_READER *r = create_replay_reader_from_memory(bytes.data(), bytes.size(), NULL, reason, sizeof reason);
      ASSERT_NE(nullptr, r) << file << ": " << reason;
      const REPLAY_RESULT trailer = r->result;
      destroy_replay_reader(r);

      const VERIFY_REPORT v = verify(bytes);
      EXPECT_TRUE(v.valid) << file << ": " << v.reason;
      EXPECT_EQ("", v.reason) << file;
      EXPECT_EQ(trailer.score, v.score) << file;
      EXPECT_EQ(trailer.level, v.level) << file;
      EXPECT_EQ(trailer.life, v.life) << file;
      EXPECT_EQ(trailer.shots, v.shots) << file;
      EXPECT_EQ(trailer.busted, v.busted) << file;
      EXPECT_EQ(sha256_hex(bytes.data(), bytes.size()), v.sha256) << file;
      EXPECT_EQ(SNOWHOLD_VERSION, v.game_version) << file;
      /* a logic step every 10 ms of the game's clock */
      EXPECT_GT(v.game_seconds, 10) << file;
      // Steps must match 100 per game second within 2: a game of 12.5 s needs between 1248 and
      // 1252 steps.
      EXPECT_LE(fabs(v.steps - v.game_seconds * 100), 2) << file << ": " << v.steps << " steps";
      for (const Known &k : known)
         if (std::filesystem::path(file).filename() == k.name) {
            EXPECT_EQ(k.jumped, v.jumped != 0) << file;
            EXPECT_EQ(k.table, is_table_game(&v) != 0) << file;
         }
      // Only paths beginning DATA/DEMOS/ are demos; the test replays need not use the shipped
      // rates.
      if (file.rfind("DATA/DEMOS/", 0) == 0) {
         EXPECT_EQ(20000, v.draw_rate) << file << ": a demo is played at the shipped rates";
         EXPECT_EQ(10000, v.logic_rate) << file;
         EXPECT_EQ(-2, v.cpu_mode) << file << ": CPU_USE_IDLE";
         EXPECT_LT(bytes.size(), 64u * 1024) << file;
      }
   }
}

TEST_F(Verify, FilesThatProveNothingAreNotValidWithTheReason)
{
   const std::string lost = source_path("tests/replays/lost.replay");
   const std::string whole = read_file(lost);
   const std::vector<REPLAY_EVENT> events = events_of(lost);
   long snapshot = -1;
   // Looks for the first input snapshot from the middle on, so the edited key lands well inside
   // the game; the ASSERT stops the test when none is found.
   for (long i = (long)events.size() / 2; i < (long)events.size() && snapshot < 0; i++)
      if (events[i].kind == REPLAY_INPUT)
         snapshot = i;
   ASSERT_GT(snapshot, 0);
   // Writes the lost game again with one edit into the test's folder and returns the new bytes;
   // the edited cases expect a divergence, not a checksum failure, so the rewrite keeps the
   // checksum matching.
   auto edited = [&](const char *name, const EVENTS_EDIT &edit, const SETTINGS_EDIT &settings) {
      const std::string path = dir + "/" + name;
      rewrite(lost, path, edit, settings);
      return read_file(path);
   };
   auto no_settings = [](REPLAY_SETTING *, int *) {};
   std::string version_2 = whole, one_byte = whole;
   // Byte 8 is the one this case expects to be read as the format version.
   version_2[8] = 2;
   // One bit flipped in the middle, with no checksum update, must be caught by the checksum.
   one_byte[whole.size() / 2] ^= 0x10;

   struct Case {
      std::string bytes;
      std::string reason; /* the start of it */
      const char *what;
   };
   // Each reason is matched only at its start. For a cut file the numbers come from the real
   // sizes: a 10000-byte file cut to 5000 must give "truncated: 5000 of 10000 bytes". The raised
   // score diverges at the last step, events.size(), where the reason names the game's real end,
   // level 1 and score 0.
   const Case cases[] = {
      {"", "not a Snowhold replay", "an empty file"},
      {"score 100\n", "not a Snowhold replay", "not a replay"},
      {version_2, "format version 2; this game reads version 1", "another format version"},
      {whole.substr(0, whole.size() / 2),
       "truncated: " + std::to_string(whole.size() / 2) + " of " + std::to_string(whole.size()) + " bytes", "cut short"},
      {one_byte, "damaged: the checksum does not match", "one byte changed"},
      {edited("input.replay", [&](std::vector<REPLAY_EVENT> *e, REPLAY_RESULT *) { e->at(snapshot).input.keys ^= 1u << INPUT_RIGHT; },
              no_settings),
       "diverged at step ", "a snapshot with the right arrow held: a move never made"},
      {edited("score.replay", [](std::vector<REPLAY_EVENT> *, REPLAY_RESULT *r) { r->score += 1000; }, no_settings),
       "diverged at step " + std::to_string(events.size()) + ": the game ended at level 1, score 0,",
       "a score in the trailer the game did not make"},
      {edited("rand.replay", [](std::vector<REPLAY_EVENT> *, REPLAY_RESULT *) {},
              [](REPLAY_SETTING *s, int *count) {
                 // Adds a rand_check setting whose value the case expects this C library's rand()
                 // not to match, and raises the setting count so the rewrite writes it.
                 snprintf(s[*count].key, sizeof s[*count].key, "rand_check");
                 s[(*count)++].value = 12345;
              }),
       "the C library's random generator differs from the recording's", "another C library's rand()"},
   };
   // All cases go through the one started verifier, one after another.
   for (const Case &c : cases) {
      const VERIFY_REPORT v = verify(c.bytes);
      EXPECT_FALSE(v.valid) << c.what;
      EXPECT_EQ(0u, v.reason.find(c.reason)) << c.what << ": " << v.reason;
      // A reason is a single line.
      EXPECT_EQ(std::string::npos, v.reason.find('\n')) << c.what;
      // The hash is reported for files that are not valid too, the empty one included.
      EXPECT_EQ(sha256_hex(c.bytes.data(), c.bytes.size()), v.sha256) << c.what;
      EXPECT_FALSE(is_table_game(&v)) << c.what;
   }
   /* one verification after another: what a divergence left behind does not carry over */
   EXPECT_TRUE(verify(whole).valid);
}

} // namespace
