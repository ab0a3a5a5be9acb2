/* One particle update and one drawing over a full store, per particle. The virtual clock
   makes every update a step of exactly 10 ms; the particles live far longer than a run,
   so the store stays full without refilling. Level play's largest store holds 3000. */
#include <benchmark/benchmark.h>

#include <errno.h>
#include <stdlib.h>

#include <allegro.h>

#include "game/particle.h"
#include "support/hires_counter.h"

static void start_allegro(void)
{
   static int started = 0;
   if (!started) {
      install_allegro(SYSTEM_NONE, &errno, atexit);
      set_color_depth(32);
      started = 1;
   }
}

/* n particles spread over an 800 x 600 screen with small speeds and accelerations. */
static PARTICLE_SYSTEM *full_store(int n, BITMAP *sprite, int mode)
{
   PARTICLE_SYSTEM *ps = NULL;
   init_particle_system(&ps, n, 0, 0, 0);
   srand(1);
   for (int i = 0; i < n; i++)
      add_particle(ps, sprite, mode, rand() % 800, rand() % 600, 1000000000, makecol(255, 255, 255),
                   rand() % 81 - 40, rand() % 81 - 40, 0, 1 - 2.0 * (rand() % 32768) / 32768,
                   1 - 2.0 * (rand() % 32768) / 32768, 0);
   return ps;
}

static void per_particle(benchmark::State &state, int n)
{
   state.counters["per_particle"] =
       benchmark::Counter((double)n * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void bm_manage_particle(benchmark::State &state)
{
   const int n = (int)state.range(0);
   start_allegro();
   use_virtual_counter(0);
   PARTICLE_SYSTEM *ps = full_store(n, NULL, 0);
   for (auto _ : state) {
      advance_virtual_counter_usec(10000);
      manage_particle(ps);
      benchmark::DoNotOptimize(ps->list_end->x);
   }
   per_particle(state, n);
   free_particle_system(&ps);
   use_real_counter();
}
BENCHMARK(bm_manage_particle)->Arg(3000)->Arg(20000);

/* Every step a hundredth of the store dies and as many are added again: the churn of
   debris in level play. The refill is outside the timed region. */
static void bm_manage_particle_churn(benchmark::State &state)
{
   const int n = (int)state.range(0);
   start_allegro();
   use_virtual_counter(0);
   PARTICLE_SYSTEM *ps = NULL;
   init_particle_system(&ps, n, 0, 0, 0);
   for (int i = 0; i < n; i++)
      add_particle(ps, NULL, 0, i % 800, i % 600, 10 * (1 + i % 100), 0, 10, 10, 0, 0.5, 0.5, 0);
   for (auto _ : state) {
      advance_virtual_counter_usec(10000);
      manage_particle(ps);
      state.PauseTiming();
      while (ps->particle_count < n)
         add_particle(ps, NULL, 0, 400, 300, 1000, 0, 10, 10, 0, 0.5, 0.5, 0);
      state.ResumeTiming();
   }
   per_particle(state, n);
   free_particle_system(&ps);
   use_real_counter();
}
BENCHMARK(bm_manage_particle_churn)->Arg(3000)->Arg(20000);

/* Drawing onto an 800 x 600 buffer: mode 0 circles (no sprite), 8 x 8 masked sprites,
   wavy masked sprites and translucent sprites. */
static void bm_draw_particle(benchmark::State &state)
{
   const int n = (int)state.range(0);
   const int kind = (int)state.range(1);
   start_allegro();
   BITMAP *buffer = create_bitmap(800, 600);
   clear_to_color(buffer, 0);
   BITMAP *sprite = create_bitmap(8, 8);
   clear_to_color(sprite, makeacol(200, 200, 255, 160));
   putpixel(sprite, 0, 0, bitmap_mask_color(sprite));
   const char *names[] = {"circle", "sprite", "wavy sprite", "translucent sprite"};
   const int modes[] = {0, 0, 1, 2};
   PARTICLE_SYSTEM *ps = full_store(n, kind == 0 ? NULL : sprite, modes[kind]);
   for (auto _ : state) {
      draw_particle(buffer, ps);
      benchmark::ClobberMemory();
   }
   per_particle(state, n);
   state.SetLabel(names[kind]);
   free_particle_system(&ps);
   destroy_bitmap(sprite);
   destroy_bitmap(buffer);
}
BENCHMARK(bm_draw_particle)->ArgsProduct({{3000, 20000}, {0, 1, 2, 3}});

BENCHMARK_MAIN();
