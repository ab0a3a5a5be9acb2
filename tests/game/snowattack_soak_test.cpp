// Long runs on the virtual clock: a thousand level set-ups and releases in a row, and an
// hour of game time played by the test bot, game after game. The heap in use must come back
// to where it was, and resident memory must stay flat; both print their figures. CI runs
// these under AddressSanitizer and LeakSanitizer only (label "soak").
#include "game/snowattack.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>

#include "tests/game/snowattack_bot.h"
#include "tests/game/snowattack_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

#ifdef SOAK_UNDER_ASAN
/* from the sanitizer runtime; GCC installs no header for it */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);

/* Freed blocks wait in AddressSanitizer's quarantine (256 MiB by default) before they are
   reused; a small one lets resident memory settle within the warm-up and so show growth. */
extern "C" const char *__asan_default_options(void)
{
   return "quarantine_size_mb=16";
}
#endif

namespace {

/* Bytes the program has allocated and not freed. */
size_t heap_in_use(void)
{
#ifdef SOAK_UNDER_ASAN
   return __sanitizer_get_current_allocated_bytes();
#else
   return mallinfo2().uordblks;
#endif
}

/* Resident memory in KiB. */
long resident_kib(void)
{
   long pages = 0, resident = 0;
   FILE *f = fopen("/proc/self/statm", "r");
   if (!f)
      return -1;
   if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = -1;
   fclose(f);
   return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Live heap may differ by what Allegro and the C library keep for themselves (a cached
   buffer or two), never by what a level makes: one level is far more. */
const size_t HEAP_SLACK = 64 * 1024;
const long RESIDENT_SLACK_KIB = 4 * 1024;

class Soak : public ::testing::Test {
 protected:
   HeadlessGame game;

   void SetUp() override { game.start(); }
   void TearDown() override { game.stop(); }
};

TEST_F(Soak, AThousandLevelSetUpsAndReleases)
{
   SNOWATTAK level;
   const long rss_start = resident_kib();
   for (int i = 0; i < 100; i++) { // warm-up: Allegro's first loads, the quarantine filling
      init_snowattak(&level, game.env);
      deinit_snowattak(&level);
   }
   const size_t heap_warm = heap_in_use();
   const long rss_warm = resident_kib();
   const auto start = std::chrono::steady_clock::now();
   for (int i = 0; i < 1000; i++) {
      game.env->level = 1 + i % 10;
      init_snowattak(&level, game.env);
      ASSERT_NE(nullptr, level.santa_mask[1]) << "set-up " << i;
      deinit_snowattak(&level);
      ASSERT_EQ(nullptr, level.workshop_sprite) << "release " << i;
   }
   const size_t heap_end = heap_in_use();
   const long rss_end = resident_kib();
   printf("1000 set-ups and releases in %.1f s: resident %ld KiB at the start, %ld after the warm-up, "
          "%ld at the end; heap in use %zu then %zu bytes\n",
          seconds_since(start), rss_start, rss_warm, rss_end, heap_warm, heap_end);
   EXPECT_LE(heap_end, heap_warm + HEAP_SLACK);
   EXPECT_LE(rss_end, rss_warm + RESIDENT_SLACK_KIB);
}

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
   printf("%ld s of game time (%ld games, %ld won) in %.1f s: resident %ld KiB at the start, %ld after the "
          "first game (%ld s), %ld at the end; heap in use %zu then %zu bytes\n",
          passes * STEP_USEC / 1000000, games, won, seconds_since(start), rss_start, rss_warm,
          warm_passes * STEP_USEC / 1000000, rss_end, heap_warm, heap_end);
   EXPECT_GE(games, 2) << "the hour spans more than the warm-up game";
   EXPECT_LE(heap_end, heap_warm + HEAP_SLACK);
   EXPECT_LE(rss_end, rss_warm + RESIDENT_SLACK_KIB);
}

} // namespace
