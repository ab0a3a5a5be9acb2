/*
 * Fills the shared GAME_ENV with its starting values, plays the levels one after another on it,
 * and judges from the final record whether the game was won; frames reach the screen through the
 * host's present hook.
 */
#include "game/game.h"

#include <alleggl.h>

#include "game/host.h"
#include "game/input.h"
#include "game/snowattack.h"

int init_game_env(GAME_ENV **env)
{
   GAME_ENV *e = *env;

   e->score = 0;
   e->life = 100;
   e->trail_mode = 1;
   e->trail_alpha = 20;
   e->gfx_card = GFX_OPENGL_WINDOWED;
   e->cpu_mode = CPU_MODE_FULL;
   e->elapsed_usec = 0;
   e->draw_countdown = 0;
   e->logic_countdown = 0;
   e->rest_state = 0;
   e->draw_rate = 20000;
   e->logic_rate = 10000;
   e->level = 1;
   e->santa_x = 0;
   e->shots = 0;
   e->busted = 0;
   e->buffer = NULL;
   e->jumped = 0;
   e->stats = NULL;
   return TRUE;
}

void clear(BITMAP *bmp)
{
   clear_bitmap(bmp);
}

void show_buffer(BITMAP *bmp)
{
   present_game_frame(bmp);
}

int game_is_won(const GAME_ENV *env, int done)
{
   return done == 0 && env->life > 0 && env->level > 10 ? TRUE : FALSE;
}

void run_level_sequence(GAME_ENV **env, int *done)
{
   INPUT in;

   for (;;) {
      take_input(&in, done);
      // Escape, the quit flag, no life left or a level past ten ends the sequence before another
      // level starts; each level's result replaces *done.
      if (in.quit != 0 || input_held(&in, INPUT_ESC) || (*env)->life <= 0 || (*env)->level > 10)
         break;
      (*env)->santa_x = 0;
      *done = proceed_snowattak(env, done);
   }
}
