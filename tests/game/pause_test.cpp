// A held level on the virtual clock: the keys and the focus that hold it, and that the time
// it was held is not the level's (no countdown moves, no particle flies on, and the
// passes after it run one step each, as before it).
#include "game/pause.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/game/snowattack_fixture.h"

namespace {

/* Each turn of the hold moves the clock by a second and holds the script's key for that
   turn (0 none, -1 the quit flag). */
struct Script {
   std::vector<int> keys;
   int turns = 0;
   int *done = NULL;
};
Script *script = NULL;

void play_script(SNOWATTAK *, GAME_ENV *)
{
   advance_virtual_counter_usec(1000000);
   for (int k : script->keys)
      if (k > 0)
         key[k] = 0;
   const int turn = script->turns++;
   /* a hold that does not end when the script says so is ended here, and the test fails */
   const int k = turn < (int)script->keys.size() ? script->keys[turn] : -1;
   if (k > 0)
      key[k] = 1;
   else if (k < 0)
      *script->done = 1;
}

class Hold : public LevelTest {
 protected:
   void TearDown() override
   {
      snowattak_pass_hook = NULL;
      script = NULL;
      LevelTest::TearDown();
   }
   /* The next pass as the level loop makes it: the clock moved by 10 ms, then read. */
   int next_pass(void)
   {
      advance_virtual_counter_usec(10000);
      return pass(read_snowattak_clock(&lvl, env));
   }
};

TEST_F(Hold, KeysThatHoldAndResume)
{
   struct Case {
      int first;
      std::vector<int> keys;
      int turns, outcome;
      const char *why;
   };
   const Case cases[] = {
      {KEY_P, {KEY_P, 0, KEY_P}, 3, SNOWATTAK_GOES_ON, "P still held is no resume; a fresh P is"},
      {KEY_P, {0, KEY_F1, 0, KEY_F1}, 4, SNOWATTAK_GOES_ON, "F1 over the pause shows the help; F1 again resumes"},
      {KEY_F1, {0, KEY_P}, 2, SNOWATTAK_GOES_ON, "P resumes from the help"},
      {KEY_F1, {0, KEY_F1}, 2, SNOWATTAK_GOES_ON, "so does F1"},
      {KEY_P, {0, KEY_ESC}, 2, SNOWATTAK_OVER, "Escape ends the level"},
      {KEY_P, {KEY_P, -1}, 2, SNOWATTAK_OVER, "so does the close button"},
      {KEY_M, {}, 0, SNOWATTAK_GOES_ON, "M does not hold the level"},
   };
   for (const Case &c : cases) {
      Script s;
      s.keys = c.keys;
      s.done = &done;
      script = &s;
      snowattak_pass_hook = play_script;
      done = 0;
      release_input();
      next_pass();
      key[c.first] = 1;
      EXPECT_EQ(c.outcome, next_pass()) << c.why;
      EXPECT_EQ(c.turns, s.turns) << c.why;
      snowattak_pass_hook = NULL;
   }
   done = 0;
}

TEST_F(Hold, TheFocusGoingAwayHolds)
{
   struct Case {
      int away_before, away_now, held;
      const char *why;
   };
   const Case cases[] = {
      {0, 1, TRUE, "the focus went away (or was away when the level started)"},
      {1, 1, FALSE, "still away after a hold ended: no second hold at once"},
      {1, 0, FALSE, "the focus came back"},
   };
   for (const Case &c : cases) {
      Script s;
      s.keys = {KEY_P};
      s.done = &done;
      script = &s;
      snowattak_pass_hook = play_script;
      INPUT before = {};
      before.focus_away = c.away_before;
      lvl.input = INPUT{};
      lvl.input.focus_away = c.away_now;
      int held = -5;
      EXPECT_EQ(SNOWATTAK_GOES_ON, hold_snowattak_if_asked(&lvl, env, &before, &done, &held)) << c.why;
      EXPECT_EQ(c.held, held) << c.why;
      EXPECT_EQ(c.held ? 1 : 0, s.turns) << c.why;
      snowattak_pass_hook = NULL;
      key[KEY_P] = 0;
   }
}

/* The first turn leaves the button as it is, the second holds it down, the fourth
   presses P. */
void click_then_p(SNOWATTAK *, GAME_ENV *)
{
   advance_virtual_counter_usec(1000000);
   const int turn = script->turns++;
   if (turn > 0)
      mouse_b = turn == 1 ? 1 : 0;
   key[KEY_P] = turn == 3;
   if (turn > 3)
      *script->done = 1;
}

TEST_F(Hold, APadPulledOutHoldsUntilAClickOrP)
{
   struct Case {
      int button_before, turns;
      const char *why;
   };
   const Case cases[] = {
      {0, 2, "a fresh click plays on"},
      {1, 4, "a button still held from the game does not; P does"},
   };
   for (const Case &c : cases) {
      Script s;
      s.done = &done;
      script = &s;
      snowattak_pass_hook = click_then_p;
      done = 0;
      mouse_b = c.button_before;
      INPUT before = {};
      lvl.input = INPUT{};
      lvl.input.mouse_b = c.button_before;
      lvl.input.keys = 1u << INPUT_PAD_LOST;
      int held = FALSE;
      EXPECT_EQ(SNOWATTAK_GOES_ON, hold_snowattak_if_asked(&lvl, env, &before, &done, &held)) << c.why;
      EXPECT_EQ(TRUE, held) << c.why;
      EXPECT_EQ(c.turns, s.turns) << c.why;
      snowattak_pass_hook = NULL;
      mouse_b = 0;
      key[KEY_P] = 0;
   }
}

TEST_F(Hold, TheHeldTimeIsNotTheLevels)
{
   PARTICLE *ball = put_snowball(100, 100);
   ball->vy = 100; /* pixels per second */
   lvl.ice_countdown = 7000000;
   lvl.banner_countdown = 4000000;
   next_pass();
   const double ice = lvl.ice_countdown, banner = lvl.banner_countdown, y = ball->y;
   const int flakes = lvl.flakes->particle_count;

   Script s;
   s.keys = {0, 0, 0, 0, KEY_P}; /* five seconds held */
   s.done = &done;
   script = &s;
   snowattak_pass_hook = play_script;
   key[KEY_P] = 1;
   EXPECT_EQ(SNOWATTAK_GOES_ON, next_pass());
   snowattak_pass_hook = NULL;
   key[KEY_P] = 0;
   EXPECT_EQ(5, s.turns);

   EXPECT_EQ(ice, lvl.ice_countdown) << "the pass that held counts no time";
   EXPECT_EQ(banner, lvl.banner_countdown);
   EXPECT_EQ(0, read_snowattak_clock(&lvl, env)) << "the level clock starts afresh at the resume";

   for (int i = 0; i < 5; i++)
      next_pass();
   EXPECT_EQ(ice - 50000, lvl.ice_countdown) << "five passes of 10 ms";
   EXPECT_EQ(banner - 50000, lvl.banner_countdown);
   EXPECT_LE(lvl.flakes->particle_count - flakes, 6) << "a step a pass, no catching up";
   EXPECT_NEAR(y + 5, ball->y, 2) << "50 ms of flight at 100 pixels a second, not five seconds";
}

} // namespace
