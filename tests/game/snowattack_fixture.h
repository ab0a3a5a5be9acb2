/* A level played headless: the game's DATA read from the source tree, the buffer and a
   stand-in for the screen as memory bitmaps, the virtual clock, and key[] and mouse_*
   set by the test. */
#ifndef SNOWHOLD_TESTS_GAME_SNOWATTACK_FIXTURE_H
#define SNOWHOLD_TESTS_GAME_SNOWATTACK_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "game/snowattack.h"
#include "support/hires_counter.h"
#include "tests/testlib.h"

/* The game's files are looked up from the working directory, as the game does. */
inline void enter_source_tree(void)
{
   if (chdir(source_path("").c_str()) != 0)
      abort();
}

/* Every key up, the pointer at the top-left corner, no button held. */
inline void release_input(void)
{
   for (int i = 0; i < KEY_MAX; i++)
      key[i] = 0;
   mouse_x = 0;
   mouse_y = 0;
   mouse_b = 0;
}

/* The game record and the bitmaps the shell would make, with its defaults. */
struct HeadlessGame {
   GAME_ENV record;
   GAME_ENV *env = &record;
   BITMAP *shown = NULL; /* what `screen` points at */

   void start(void)
   {
      start_headless_allegro();
      enter_source_tree();
      use_virtual_counter(1000000);
      release_input();
      init_game_env(&env);
      env->buffer = create_bitmap(800, 600);
      shown = create_bitmap(800, 600);
      clear_to_color(env->buffer, 0);
      clear_to_color(shown, 0);
      screen = shown;
   }
   void stop(void)
   {
      screen = NULL;
      destroy_bitmap(env->buffer);
      env->buffer = NULL;
      destroy_bitmap(shown);
      shown = NULL;
      release_input();
      use_real_counter();
   }
};

/* One level set up on a HeadlessGame, with the spawning of snowballs and ice blocks held
   off, so that a test sees only what it puts in the stores itself. */
class LevelTest : public ::testing::Test {
 protected:
   HeadlessGame game;
   GAME_ENV *env = NULL;
   SNOWATTAK lvl;
   int done = 0;

   void SetUp() override
   {
      game.start();
      env = game.env;
      srand(1);
      init_snowattak(&lvl, env);
      quiet();
   }
   void TearDown() override
   {
      deinit_snowattak(&lvl);
      game.stop();
   }
   void quiet(void)
   {
      lvl.snowball_countdown = 1e12;
      lvl.ice_countdown = 1e12;
   }
   /* Releases the level and sets up a fresh one for env->level as it stands; spawning
      stays held off unless asked for. */
   void restart(bool spawning = false)
   {
      deinit_snowattak(&lvl);
      init_snowattak(&lvl, env);
      if (!spawning)
         quiet();
   }
   /* Adds a particle to a store and puts its centre at (x, y) on the screen. */
   PARTICLE *put(PARTICLE_SYSTEM *store, BITMAP *sprite, double x, double y, double vx = 0, double vy = 0)
   {
      EXPECT_EQ(TRUE, add_particle(store, sprite, 0, 0, 0, 20000, 0, vx, vy, 0, 0, 0, 0));
      PARTICLE *p = store->list_end;
      p->x = x;
      p->y = y;
      return p;
   }
   PARTICLE *put_snowball(double x, double y) { return put(lvl.snowballs, lvl.snowball_sprite, x, y); }
   PARTICLE *put_cannonball(double x, double y) { return put(lvl.cannonballs, lvl.cannonball_sprite, x, y); }
   PARTICLE *put_ice(double x, double y) { return put(lvl.ice_blocks, lvl.ice_sprite, x, y); }
   int pass(int elapsed_usec) { return run_snowattak_pass(&lvl, env, elapsed_usec, &done); }
};

#endif
