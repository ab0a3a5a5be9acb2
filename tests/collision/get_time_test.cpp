#include "collision/get_time.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

/* This program's own clock_gettime stands in for the C library's, so a test can make
   the monotonic counter fail on demand; otherwise it asks the kernel directly. */
static int fail_monotonic;

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts)
{
   if (fail_monotonic && clock == CLOCK_MONOTONIC)
      return -1;
   return (int)syscall(SYS_clock_gettime, clock, ts);
}

static std::vector<std::string> messages;

static void record_message(const char *message)
{
   messages.push_back(message);
}

static void sleep_ms(int ms)
{
   struct timespec ts = {0, ms * 1000000L};
   nanosleep(&ts, NULL);
}

static const char *REPEATED = "get_time - init_time() called repeatedly w/o deinit_time()";
static const char *UNMATCHED = "get_time - deinit_time() called without init_time()";

/* The monotonic clock read straight from the kernel, apart from this unit, in seconds. */
static double kernel_seconds(void)
{
   struct timespec ts;
   syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
   return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/* "Before init" means before any init_time of the process, which other tests call: the
   readings are taken in a fresh run of this program that runs this test alone, whatever
   the order of the tests. */
TEST(GetTimeDeathTest, SecondsClockReadsZeroBeforeInit)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
      {
         const double first = get_time_s();
         sleep_ms(2);
         fprintf(stderr, "read %g, %g 2 ms later, idle %d\n", first, get_time_s(), idle());
         exit(0);
      },
      ::testing::ExitedWithCode(0), "^read 0, 0 2 ms later, idle 0\n$");
}

/* Every reading is held between readings of the kernel's clock taken around it, so a
   machine that stalls the test between them moves both bounds alike. */
TEST(GetTime, ClocksReadFromZeroAfterEachInit)
{
   messages.clear();
   get_time_error_function = record_message;
   for (int round = 0; round < 2; round++) {
      const double before_init = kernel_seconds();
      const time_t calendar_before = time(NULL);
      init_time();
      const double start_s = get_time_s();
      const int start_sec = get_time();
      const time_t calendar_after = time(NULL);
      EXPECT_GE(start_s, 0.0);
      EXPECT_LE(start_s, kernel_seconds() - before_init) << "no more than passed since before init_time";
      EXPECT_GE(start_sec, 0);
      EXPECT_LE(start_sec, calendar_after - calendar_before) << "no second boundary crossed but those seen";
      sleep_ms(20);
      const double later_s = get_time_s();
      EXPECT_GE(later_s, 0.020);
      EXPECT_LE(later_s, kernel_seconds() - before_init);
      /* a tick lasts between 1 ps and 1 us on any processor this runs on */
      double period = get_time_tick_period();
      EXPECT_GT(period, 1e-12);
      EXPECT_LT(period, 1e-6);
      deinit_time();
      /* stopped: the clock now reads minus its zero point, far below zero */
      EXPECT_LT(get_time_s(), -later_s);
      sleep_ms(5);
   }
   EXPECT_TRUE(messages.empty());
   get_time_error_function = NULL;
}

TEST(GetTime, NestingMessages)
{
   struct Case {
      const char *calls; /* i = init_time, d = deinit_time; each sequence ends balanced */
      std::vector<std::string> expected;
      const char *why;
   };
   const Case cases[] = {
      {"idid", {}, "paired calls say nothing"},
      {"iidd", {REPEATED, UNMATCHED}, "count 2 -> 1 on the first deinit, 0 on the second"},
      {"diid", {UNMATCHED, REPEATED}, "unmatched deinit wraps the 8-bit count to 255; "
                                      "the next init wraps it to 0"},
   };
   get_time_error_function = record_message;
   for (const Case &c : cases) {
      messages.clear();
      for (const char *call = c.calls; *call; call++) {
         if (*call == 'i')
            init_time();
         else
            deinit_time();
      }
      EXPECT_EQ(c.expected, messages) << c.why;
   }
   get_time_error_function = NULL;
   init_time();
   init_time(); /* dropped: no function installed */
   deinit_time();
   deinit_time();
}

TEST(GetTime, FailedCounterReadIsReported)
{
   messages.clear();
   get_time_error_function = record_message;
   init_time();
   fail_monotonic = 1;
   double reading = get_time_s();
   fail_monotonic = 0;
   deinit_time();
   get_time_error_function = NULL;
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("Windows Performance Counter failed\n", messages[0]);
   /* the all-ones count is 2^64 ns, about 18446744073.7 s, minus the zero point */
   EXPECT_GT(reading, 1.8e10 - 1e9);
}
