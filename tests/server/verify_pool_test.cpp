// The verification pool with a verifier of the test's own in forked workers: reports come
// back whole, the queue turns callers away only when full, and a worker that overruns its
// processor-time cap or crashes is ended, reported and replaced.
#include "server/verify_pool.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/common.h"

namespace {

/* "slow" sleeps a while, "spin" never ends, "crash" aborts; anything else is a valid
   game scoring its length. */
int fake_verify(const void *data, size_t size, VERIFY_REPORT *r)
{
   const std::string replay((const char *)data, size);
   if (replay == "slow")
      usleep(400000);
   if (replay == "spin")
      for (volatile unsigned long i = 0;; i++) {
      }
   if (replay == "crash")
      abort();
   r->valid = TRUE;
   r->score = (int)size;
   r->level = 7;
   r->steps = 1LL << 40;
   r->game_seconds = 12.5;
   r->reason = "";
   r->game_version = "1.0.0";
   r->sha256 = std::string(64, 'a');
   r->draw_rate = 20000;
   r->logic_rate = 10000;
   r->cpu_mode = -2;
   return TRUE;
}

VERIFY_POOL *make_pool(int workers, int queue_max)
{
   VERIFY_POOL_CONFIG c;
   c.workers = workers;
   c.queue_max = queue_max;
   c.cpu_seconds = 1;
   c.verify = fake_verify;
   std::string why;
   VERIFY_POOL *pool = create_verify_pool(&c, &why);
   EXPECT_NE(nullptr, pool) << why;
   return pool;
}

/* Polls until the pool has that many waiting and running. */
void wait_for_load(VERIFY_POOL *pool, int waiting, int running)
{
   for (int i = 0; i < 2000; i++) {
      int w, r;
      verify_pool_load(pool, &w, &r);
      if (w == waiting && r == running)
         return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   FAIL() << "the pool never had " << waiting << " waiting and " << running << " running";
}

TEST(VerifyPool, ReportsComeBackWhole)
{
   VERIFY_POOL *pool = make_pool(2, 0);
   ASSERT_NE(nullptr, pool);
   VERIFY_REPORT r = VERIFY_REPORT();
   std::string why;
   ASSERT_EQ(VERIFY_PLAYED, run_verification(pool, std::string(300, '\0'), &r, &why)) << why;
   EXPECT_EQ(TRUE, r.valid);
   EXPECT_EQ(300, r.score);
   EXPECT_EQ(7, r.level);
   EXPECT_EQ(1LL << 40, r.steps);
   EXPECT_EQ(12.5, r.game_seconds);
   EXPECT_EQ("1.0.0", r.game_version);
   EXPECT_EQ(std::string(64, 'a'), r.sha256);
   EXPECT_EQ(-2, r.cpu_mode);
   destroy_verify_pool(pool);
}

TEST(VerifyPool, TheQueueTurnsAwayOnlyWhenFull)
{
   VERIFY_POOL *pool = make_pool(1, 1);
   ASSERT_NE(nullptr, pool);
   int first = -1, second = -1;
   VERIFY_REPORT r1, r2, r3;
   std::string why1, why2, why3;
   std::thread a([&] { first = run_verification(pool, "slow", &r1, &why1); });
   wait_for_load(pool, 0, 1);
   std::thread b([&] { second = run_verification(pool, "waits", &r2, &why2); });
   wait_for_load(pool, 1, 1);
   EXPECT_EQ(VERIFY_BUSY, run_verification(pool, "turned away", &r3, &why3));
   a.join();
   b.join();
   EXPECT_EQ(VERIFY_PLAYED, first) << why1;
   EXPECT_EQ(VERIFY_PLAYED, second) << why2;
   EXPECT_EQ(5, r2.score);
   destroy_verify_pool(pool);
}

TEST(VerifyPool, AWorkerThatOverrunsOrCrashesIsReplaced)
{
   VERIFY_POOL *pool = make_pool(1, 0);
   ASSERT_NE(nullptr, pool);
   const struct { const char *replay, *reason; } cases[] = {
      {"spin", "verification took more than 1 s of processor time"},
      {"crash", "the verifier stopped on this replay (Aborted)"},
   };
   for (const auto &c : cases) {
      VERIFY_REPORT r = VERIFY_REPORT();
      std::string why;
      EXPECT_EQ(VERIFY_FAILED, run_verification(pool, c.replay, &r, &why)) << c.replay;
      EXPECT_EQ(c.reason, why);
      /* the next replay finds a new worker */
      ASSERT_EQ(VERIFY_PLAYED, run_verification(pool, "after", &r, &why)) << why;
      EXPECT_EQ(5, r.score);
   }
   destroy_verify_pool(pool);
}

} // namespace
