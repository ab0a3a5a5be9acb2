#include "game/snowattack.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <chrono>
#include <set>
#include <vector>

#include "game/replay_session.h"
#include "tests/game/snowattack_bot.h"
#include "tests/game/snowattack_fixture.h"

/* Whole games through the shell's level sequence, on the virtual clock, with Allegro's own
   play_sample (no sound installed) and a bot hooked into every pass of the level loop. */

namespace {

class WholeGame : public ::testing::Test {
 protected:
   HeadlessGame game;
   Bot b;
   int done = 0;

   void SetUp() override
   {
      game.start();
      /* five frames a second of game time: the frames cost most of the real time */
      game.env->draw_rate = 200000;
      srand(2007);
      bot = &b;
      snowattak_pass_hook = play_pass;
   }
   void TearDown() override
   {
      snowattak_pass_hook = NULL;
      bot = NULL;
      game.stop();
   }
};

TEST_F(WholeGame, ABotPlaysFromLevelOneToTheWinningScreen)
{
   GAME_ENV *env = game.env;
   const auto start = std::chrono::steady_clock::now();
   run_level_sequence(&env, &done);
   const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

   EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), b.levels_seen);
   EXPECT_EQ(0, done);
   EXPECT_EQ(11, env->level);
   EXPECT_GT(env->life, 0);
   EXPECT_EQ(701, env->busted) << "level 10 keeps its counts for the end screen";
   EXPECT_EQ(TRUE, game_is_won(env, done));
   EXPECT_EQ(10, replay_result_of(env, done).level) << "the result, as the winning screen shows it, is the last level won";
   printf("won with life %d, score %d, after %ld passes (%.0f s of game time) in %.1f s\n", env->life,
          env->score, b.passes, b.passes * STEP_USEC / 1e6, seconds);
}

TEST_F(WholeGame, ABotThatDoesNothingEndsOnTheLosingScreen)
{
   GAME_ENV *env = game.env;
   b.plays = 0;
   run_level_sequence(&env, &done);
   EXPECT_EQ((std::vector<int>{1}), b.levels_seen);
   EXPECT_EQ(1, done);
   EXPECT_EQ(-1, env->life) << "the level is lost when life goes below 0";
   EXPECT_EQ(0, env->shots);
   EXPECT_EQ(FALSE, game_is_won(env, done));
   EXPECT_EQ(1, replay_result_of(env, done).level);
}

} // namespace
