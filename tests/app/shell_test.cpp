// The shell's choices that need no window: the end screen decided from the state the
// level sequence ended in.
#include <gtest/gtest.h>

#include "app/endscreen.h"
#include "tests/testlib.h"

namespace {

// The game is won only when the level sequence did not end early (done 0), the level is 11 (past
// the tenth) and life is above 0. A win shows level 10, and Escape held never matters.
TEST(EndScreen, WinsExactlyWhenTheTenthLevelWasWon)
{
   start_headless_allegro();
   struct Case {
      int done, life, level, esc_held_now, won, level_shown;
      const char *why;
   };
   const Case cases[] = {
      {0, 100, 11, 0, TRUE, 10, "the tenth level won"},
      {0, 100, 11, 1, TRUE, 10, "Escape held now changes nothing once the tenth level is won"},
      {0, 100, 1, 0, FALSE, 1, "Escape held after the intro and let go before the end screen"},
      {1, 40, 3, 0, FALSE, 3, "a level left with Escape or the close button"},
      {1, -1, 2, 0, FALSE, 2, "a level lost"},
      {0, 0, 11, 0, FALSE, 11, "the tenth level won with no life left"},
   };
   GAME_ENV record;
   GAME_ENV *env = &record;
   for (const Case &c : cases) {
      // init_game_env takes a pointer to the pointer, which here refers to the record on the
      // stack.
      init_game_env(&env);
      env->buffer = create_bitmap(800, 600);
      env->life = c.life;
      env->level = c.level;
      // key[] is Allegro's global key array, so it is reset after each case.
      key[KEY_ESC] = c.esc_held_now;
      EXPECT_EQ(c.won, draw_end_screen(env, c.done)) << c.why;
      EXPECT_EQ(c.level_shown, env->level) << c.why;
      key[KEY_ESC] = 0;
      destroy_bitmap(env->buffer);
   }
}

} // namespace
