// An hour of game time on the virtual clock, played by the test bot game after game. The
// heap in use must come back to where it was, and resident memory must stay flat; it prints
// its figures. CI runs it under AddressSanitizer and LeakSanitizer only (label "soak").
// A thousand level set-ups and releases, short enough for every run, are in snowattack_test.
#include "game/snowattack.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>

#include "tests/game/snowattack_bot.h"
#include "tests/game/snowattack_fixture.h"
#include "tests/memory_watch.h"

namespace {

class Soak : public ::testing::Test {
 protected:
   HeadlessGame game;

   void SetUp() override { game.start(); }
   void TearDown() override { game.stop(); }
};

TEST_F(Soak, AnHourOfPlayByTheBot)
{
   const long hour_passes = 3600L * 1000000 / STEP_USEC;
   BITMAP *buffer = game.env->buffer;
   long passes = 0, games = 0, won = 0, warm_passes = 0;
   size_t heap_warm = 0;
   long rss_warm = 0;
   const long rss_start = resident_kib();
   const auto start = std::chrono::steady_clock::now();
   srand(2007);
   snowattak_pass_hook = play_pass;
   while (passes < hour_passes) {
      Bot b;
      bot = &b;
      init_game_env(&game.env);
      game.env->buffer = buffer;
      /* one frame a second of game time: the frames cost most of the real time */
      game.env->draw_rate = 1000000;
      int done = 0;
      run_level_sequence(&game.env, &done);
      won += game_is_won(game.env, done) ? 1 : 0;
      passes += b.passes;
      games++;
      bot = NULL;
      if (games == 1) { // the first game is the warm-up
         heap_warm = heap_in_use();
         rss_warm = resident_kib();
         warm_passes = passes;
      }
   }
   snowattak_pass_hook = NULL;
   const size_t heap_end = heap_in_use();
   const long rss_end = resident_kib();
   const double real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   printf("%ld s of game time (%ld games, %ld won) in %.1f s: resident %ld KiB at the start, %ld after the "
          "first game (%ld s), %ld at the end; heap in use %zu then %zu bytes\n",
          passes * STEP_USEC / 1000000, games, won, real_s, rss_start, rss_warm,
          warm_passes * STEP_USEC / 1000000, rss_end, heap_warm, heap_end);
   EXPECT_GE(games, 2) << "the hour spans more than the warm-up game";
   EXPECT_LE(heap_end, heap_warm + HEAP_SLACK);
   EXPECT_LE(rss_end, rss_warm + RESIDENT_SLACK_KIB);
}

} // namespace
