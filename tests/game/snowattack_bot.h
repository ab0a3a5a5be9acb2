/* The test bot: a hook for every pass of the level loop that moves the virtual clock one
   logic period, steps Santa away from falling ice, aims at the snowball that reaches the
   workshop first and holds the button. Shared by the tests that play whole games; the
   replay tests also have it spin between steps, jump with S+T and leave with Escape. */
#ifndef SNOWHOLD_TESTS_GAME_SNOWATTACK_BOT_H
#define SNOWHOLD_TESTS_GAME_SNOWATTACK_BOT_H

#include <math.h>

#include <utility>
#include <vector>

#include "tests/game/snowattack_fixture.h"

namespace {

const int STEP_USEC = 10000; /* a logic period: the bot plays once a period */

/* Steps a cannonball needs to cover the distance to the pointer when it is aimed straight
   at its target: its speed starts at that distance per second and gains half of it times
   dt * dt / 2000 per step of dt = 10 ms, so the time does not depend on the distance. */
int flight_steps(void)
{
   double travelled = 0, v = 1;
   int n = 0;
   while (travelled < 1) {
      const double v2 = v + 0.5 * 10 * 10 / 2000.0;
      travelled += (v + v2) * 10 / 2000.0;
      v = v2;
      n++;
   }
   return n;
}

struct Bot {
   int plays = 1;                  /* 0: only moves the clock */
   int step_usec = STEP_USEC;      /* the clock's move a pass: a divisor of STEP_USEC; below
                                      it the loop spins, and the bot plays every period;
                                      0: the level's own sleep moves it (CPU_USE_IDLE), and
                                      the bot plays every pass */
   long jump_at = 0;               /* the turn S and T are pressed at, 0 for none; needs a
                                      logic step every pass (step_usec STEP_USEC) */
   long jump_spins = 1;            /* looks at the input the jump waits for them to go up */
   long jump_wait = 0;             /* of those still to come */
   long quit_at = 0;               /* the turn Escape is pressed at, leaving the game; 0 never */
   long pause_at = 0;              /* the turn P is pressed at, holding the level; 0 never */
   long pause_looks = 0;           /* looks at the input of the hold still to come: P goes
                                      up, and down again at the last, which ends the hold */
   std::vector<int> levels_seen;   /* every level a pass was made in, in order */
   long passes = 0;
   long turns = 0;                 /* passes the bot played in */
   int shots_before = 0;
   const PARTICLE *aimed_at = NULL;
   std::vector<std::pair<const PARTICLE *, long>> claimed; /* snowballs shot at, until when */
};

Bot *bot = NULL; /* the bot play_pass drives; the test sets it */

int claimed(const PARTICLE *s)
{
   for (const auto &c : bot->claimed)
      if (c.first == s)
         return 1;
   return 0;
}

/* Moves Santa away from ice falling onto him, aims at the snowball that reaches the
   workshop first, holds the button; presses S and T, or Escape, at the turn it was told. */
void play_pass(SNOWATTAK *level, GAME_ENV *env)
{
   if (bot->jump_wait > 0) {
      /* the level waits for S and T to go up, and looks at the input meanwhile */
      if (--bot->jump_wait == 0)
         key[KEY_S] = key[KEY_T] = 0;
      return;
   }
   if (bot->pause_looks > 0) {
      key[KEY_P] = --bot->pause_looks == 0;
      return;
   }
   key[KEY_P] = 0;
   if (bot->step_usec)
      advance_virtual_counter_usec(bot->step_usec);
   bot->passes++;
   if (bot->levels_seen.empty() || bot->levels_seen.back() != env->level)
      bot->levels_seen.push_back(env->level);
   if (bot->step_usec && bot->passes % (STEP_USEC / bot->step_usec) != 0)
      return;
   bot->turns++;
   if (bot->turns == bot->quit_at)
      key[KEY_ESC] = 1;
   if (bot->turns == bot->pause_at) {
      key[KEY_P] = 1;
      bot->pause_looks = 3;
   }
   if (bot->turns == bot->jump_at) {
      key[KEY_S] = key[KEY_T] = 1;
      bot->jump_wait = bot->jump_spins;
   }
   if (!bot->plays)
      return;

   const int W = env->buffer->w;
   const int H = env->buffer->h;
   const int line = H - level->workshop_sprite->h;
   const int santa_w = level->santa_sprite[0]->w;
   const int santa_h = level->santa_sprite[0]->h;
   int centre = W / 2 + env->santa_x;

   /* the shot of the previous turn went at the snowball aimed at then */
   static const int steps = flight_steps();
   if (env->shots != bot->shots_before && bot->aimed_at)
      bot->claimed.push_back({bot->aimed_at, bot->turns + steps + 5});
   bot->shots_before = env->shots;
   std::vector<std::pair<const PARTICLE *, long>> still;
   for (const auto &c : bot->claimed)
      if (c.second > bot->turns)
         still.push_back(c);
   bot->claimed.swap(still);

   key[KEY_LEFT] = 0;
   key[KEY_RIGHT] = 0;
   for (const PARTICLE *i = level->ice_blocks->list_start; i; i = i->next) {
      if (fabs(i->x - centre) < santa_w / 2 + level->ice_sprite->w / 2 + 6) {
         if ((i->x >= centre && env->santa_x > -W / 2 + 40) || env->santa_x >= W / 2 - 40)
            key[KEY_LEFT] = 1;
         else
            key[KEY_RIGHT] = 1;
      }
   }

   /* Santa moves before he fires, in the same step */
   if (key[KEY_LEFT] && env->santa_x > -W / 2)
      centre -= 10;
   else if (key[KEY_RIGHT] && env->santa_x < W / 2)
      centre += 10;

   /* the ball leaves 10 pixels left of the aiming point and flies parallel to the line
      from it to the pointer; its mask sits 4 pixels right of and below the snowball's
      centre at the best overlap */
   const double ball_x = centre - 10, ball_y = H - santa_h - level->workshop_sprite->h;
   const PARTICLE *target = NULL;
   double best = 1e9, tx = 0, ty = 0;
   for (const PARTICLE *s = level->snowballs->list_start; s; s = s->next) {
      if (claimed(s) || s->vy <= 0)
         continue;
      const double t = (steps + 1) * STEP_USEC / 1e6;
      const double px = s->x + s->vx * t + 4, py = s->y + s->vy * t + 4;
      if (py < 10 || py + 12 > line || px < 12 || px > W - 12)
         continue;
      const double arrival = (line - s->y) / s->vy;
      if (arrival < best) {
         best = arrival;
         target = s;
         tx = px;
         ty = py;
      }
   }
   bot->aimed_at = target;
   if (target) {
      mouse_x = (int)(centre + (tx - ball_x));
      mouse_y = (int)(ball_y + (ty - ball_y));
      mouse_b = 1;
   } else {
      mouse_b = 0;
   }
}

} // namespace

#endif
