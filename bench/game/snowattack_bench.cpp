/* One logic step and one drawing step of level 10 at the heaviest load the game can hold:
   3000 flakes, 3000 snowballs, 300 cannonballs in flight, 2000 debris and 100 ice blocks.
   The snowballs fill the upper part of the screen and the cannonballs fly below them,
   so that every cannonball is tested against every snowball and none bursts: the most
   work the cannonball pass can be given. The stores are laid out afresh, outside the
   timing, before every logic step; the clock moves 10 ms a step, as in the game. */
#include <benchmark/benchmark.h>

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <allegro.h>

#include "game/snowattack.h"
#include "support/draw32.h"
#include "support/hires_counter.h"

namespace {

struct Heaviest {
   GAME_ENV record;
   GAME_ENV *env = &record;
   BITMAP *shown = NULL;
   SNOWATTAK lvl;
};

int uniform(int lo, int hi)
{
   return lo + rand() % (hi - lo + 1);
}

void fill(PARTICLE_SYSTEM **store, int capacity, double spawn_x, double spawn_y, BITMAP *sprite, int mode, int n,
          int x0, int x1, int y0, int y1, double vx, double vy, int life)
{
   free_particle_system(store);
   init_particle_system(store, capacity, spawn_x, spawn_y, 0);
   for (int i = 0; i < n; i++) {
      add_particle(*store, sprite, mode, 0, 0, life, makecol(250, 250, 250), vx * uniform(-10, 10) / 10,
                   vy * uniform(5, 10) / 10, 0, 0.5, 0.5, 0);
      PARTICLE *p = (*store)->list_end;
      p->x = uniform(x0, x1);
      p->y = uniform(y0, y1);
   }
}

void lay_out(Heaviest *h)
{
   SNOWATTAK *l = &h->lvl;
   srand(7);
   fill(&l->flakes, 3000, 400, -50, NULL, 1, 3000, 0, 799, -50, 599, 40, 60, 20000);
   fill(&l->snowballs, 3000, 400, -100, l->snowball_sprite, 0, 3000, 12, 787, -90, 250, 10, 109, 20000);
   fill(&l->cannonballs, 3000, 390, 431, l->cannonball_sprite, 0, 300, 20, 780, 300, 410, 300, -400, 10000);
   fill(&l->debris, 2000, 0, 0, l->snow_sprite, 0, 2000, 0, 799, 0, 599, 20, 20, 2000);
   fill(&l->ice_blocks, 100, 0, -100, l->ice_sprite, 0, 100, 20, 780, -90, 200, 0, 148, 20000);
}

void start(Heaviest *h)
{
   static int started = 0;
   if (!started) {
      install_allegro(SYSTEM_NONE, &errno, atexit);
      set_color_depth(32);
      started = 1;
   }
   if (chdir(SNOWHOLD_SOURCE_DIR) != 0)
      abort();
   use_virtual_counter(0);
   init_game_env(&h->env);
   h->env->level = 10;
   h->env->logic_countdown = 10000;
   h->env->buffer = create_bitmap(800, 600);
   h->shown = create_bitmap(800, 600);
   clear_to_color(h->env->buffer, 0);
   screen = h->shown;
   init_snowattak(&h->lvl, h->env);
   h->lvl.banner_countdown = 1; /* the banner too */
   mouse_x = 300;
   mouse_y = 200;
   mouse_b = 1;
   take_input(&h->lvl.input, NULL); /* as a pass would take it */
   lay_out(h);
}

void stop(Heaviest *h)
{
   deinit_snowattak(&h->lvl);
   screen = NULL;
   destroy_bitmap(h->env->buffer);
   destroy_bitmap(h->shown);
   mouse_b = 0;
   use_real_counter();
}

void bm_logic_step(benchmark::State &state)
{
   Heaviest h;
   start(&h);
   int bursts = 0;
   for (auto _ : state) {
      state.PauseTiming();
      lay_out(&h);
      h.env->busted = 0;
      h.lvl.fire_cooldown = 0;
      advance_virtual_counter_usec(10000);
      state.ResumeTiming();
      benchmark::DoNotOptimize(run_snowattak_logic(&h.lvl, h.env));
      bursts += h.env->busted;
   }
   state.counters["bursts_per_step"] = (double)bursts / state.iterations();
   state.counters["pair_tests"] = 300.0 * 3000;
   stop(&h);
}
BENCHMARK(bm_logic_step)->Unit(benchmark::kMicrosecond);

void bm_drawing_step(benchmark::State &state)
{
   Heaviest h;
   start(&h);
   for (auto _ : state)
      draw_snowattak(&h.lvl, h.env);
   stop(&h);
}
BENCHMARK(bm_drawing_step)->Unit(benchmark::kMicrosecond);

/* The same frame with the stores empty: what the fade, the workshop, Santa, the HUD and
   the copy to the screen cost on their own. */
void bm_drawing_step_empty(benchmark::State &state)
{
   Heaviest h;
   start(&h);
   deinit_snowattak(&h.lvl);
   init_snowattak(&h.lvl, h.env);
   take_input(&h.lvl.input, NULL);
   h.lvl.banner_countdown = 1;
   for (auto _ : state)
      draw_snowattak(&h.lvl, h.env);
   stop(&h);
}
BENCHMARK(bm_drawing_step_empty)->Unit(benchmark::kMicrosecond);

/* The fade alone, black of alpha 20 over the whole buffer: the game's fade_bitmap, and
   Allegro's translucent rectfill under the alpha blender that gives the same pixels. */
void bm_fade(benchmark::State &state)
{
   Heaviest h;
   start(&h);
   for (auto _ : state)
      fade_bitmap(h.env->buffer, 20);
   stop(&h);
}
BENCHMARK(bm_fade)->Unit(benchmark::kMicrosecond);

void bm_fade_allegro(benchmark::State &state)
{
   Heaviest h;
   start(&h);
   for (auto _ : state) {
      drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
      set_alpha_blender();
      rectfill(h.env->buffer, 0, 0, 800, 600, makeacol(0, 0, 0, 20));
      drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
   }
   stop(&h);
}
BENCHMARK(bm_fade_allegro)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
