/* Fuzzes load_config_file with arbitrary files. Whatever the bytes, it ends with TRUE or
   FALSE and leaves every value it sets at a default or inside its range. What it prints
   goes to /dev/null. */
#include <stdint.h>

#include "app/config.h"
#include "support/grafic.h"
#include "tests/fuzz/fuzzlib.h"

static int one_of(int v, const int *values, int count)
{
   for (int i = 0; i < count; i++)
      if (v == values[i])
         return 1;
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   static int quiet = 0;
   if (!quiet) {
      CHECK(freopen("/dev/null", "w", stdout));
      quiet = 1;
   }
   const char *path = write_fuzz_file(".txt", data, size);
   GAME_ENV env;
   GAME_ENV *p = &env;
   init_game_env(&p);
   const int result = load_config_file(&env, path);
   CHECK(result == TRUE || result == FALSE);
   const int cards[] = {GFX_AUTODETECT, GFX_DIRECTX_WIN, GFX_DIRECTX, GFX_OPENGL_WINDOWED, GFX_OPENGL_FULLSCREEN};
   const int cpu_modes[] = {-1, 0, 10, CPU_MODE_IDLE};
   CHECK(one_of(env.gfx_card, cards, 5));
   CHECK(one_of(env.cpu_mode, cpu_modes, 4));
   CHECK(env.draw_rate >= 1 && env.draw_rate <= 1000000);
   CHECK(env.logic_rate >= 1 && env.logic_rate <= 1000000);
   return 0;
}
