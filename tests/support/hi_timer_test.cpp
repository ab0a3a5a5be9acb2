// HI_TIMER readings: each returns the time since the previous reading of the same record,
// whatever the unit, truncated, computed in 64 bits. Time is driven by the virtual clock.
#include <time.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/common.h"
#include "support/hires_counter.h"

namespace {

// Fixture that puts the counter on the virtual clock at 123456789 and starts t there before each
// test. Every reading then depends only on the advances the test makes. TearDown goes back to the
// real counter so that later tests read real time.
struct VirtualClock : testing::Test {
   HI_TIMER t;
   void SetUp() override
   {
      use_virtual_counter(123456789);
      start_HiTimer(&t);
   }
   void TearDown() override { use_real_counter(); }
};

TEST_F(VirtualClock, StartSetsTheReference)
{
   EXPECT_EQ(0, t.elapsed);
   // At 10000000 ticks per second one tick is 0.1 microsecond, which is why
   // advance_virtual_counter(9) further down is 0.9 microseconds.
   EXPECT_EQ(10000000, t.ticks_per_sec);
   EXPECT_EQ(123456789, t.previous_count);
   EXPECT_EQ(0, get_usec(&t)) << "two readings in immediate succession";
}

TEST_F(VirtualClock, ReadingsMoveTheReferenceWhateverTheirUnit)
{
   advance_virtual_counter_usec(1500000);
   EXPECT_EQ(1500000, get_usec(&t));
   advance_virtual_counter_usec(1500000);
   EXPECT_EQ(1500, get_msec(&t)) << "1.5 s since the previous reading, not 3 s since the start";
   advance_virtual_counter_usec(2999);
   EXPECT_EQ(2999, get_usec(&t)) << "the millisecond reading reset the reference for microseconds too";
   advance_virtual_counter_usec(2600000);
   // 2.6 s truncates to 2. elapsed keeps the result of that last reading, and current_count
   // becomes the new reference.
   EXPECT_EQ(2, get_sec(&t));
   EXPECT_EQ(2, t.elapsed);
   EXPECT_EQ(t.current_count, t.previous_count);
}

TEST_F(VirtualClock, RemaindersAreDropped)
{
   // a caller that reads every 0.4 ms in milliseconds loses the time
   for (int i = 0; i < 10; i++) {
      advance_virtual_counter_usec(400);
      EXPECT_EQ(0, get_msec(&t));
   }
   advance_virtual_counter(9); // 0.9 microseconds
   EXPECT_EQ(0, get_usec(&t));
   // The 0.9 microseconds above were lost, because that reading moved the reference. So -25 ticks
   // is -2.5 microseconds, which truncates to -2 and not to -3.
   advance_virtual_counter(-25); // a clock that went back truncates toward zero
   EXPECT_EQ(-2, get_usec(&t));
}

TEST_F(VirtualClock, LongIntervalsUse64BitsAndKeepTheLow32)
{
   // an hour: 3.6e9 microseconds overflow 32 bits, the product of ticks and factor does not
   advance_virtual_counter_usec(3600000000LL);
   // The expected value is the low 32 bits read as signed: 3600000000 - 4294967296 = -694967296.
   EXPECT_EQ((int32_t)(uint32_t)3600000000ULL, get_usec(&t));
   advance_virtual_counter_usec(3600000000LL);
   EXPECT_EQ(3600000, get_msec(&t));
   // ten days between readings still fit the 64-bit product at 10 MHz
   advance_virtual_counter_usec(864000000000LL);
   EXPECT_EQ(864000, get_sec(&t));
}

// The lower bound holds because nanosleep waits at least the time asked unless a signal interrupts
// it. The 2 s upper bound leaves room for a loaded machine.
TEST(RealClock, TwentyMillisecondsOfSleep)
{
   HI_TIMER t;
   start_HiTimer(&t);
   struct timespec pause = {0, 20000000};
   nanosleep(&pause, NULL);
   int32_t usec = get_usec(&t);
   EXPECT_GE(usec, 20000);
   EXPECT_LT(usec, 2000000);
}

} // namespace

namespace {

// A deadline ahead moves the clock to the deadline plus the oversleep, and a deadline due or past
// does not move it. last_counter_sleep_deadline keeps the deadline asked even when nothing moves.
// Example: 20000 ticks ahead with oversleep 700 ends 20700 ticks after before.
TEST_F(VirtualClock, SleepMovesTheClockToItsDeadlineAndNeverBack)
{
   struct Case {
      int64_t deadline_from_now, oversleep, moved;
      const char *why;
   };
   const Case cases[] = {{20000, 0, 20000, "to the deadline"},
                         {1, 0, 1, "one tick ahead"},
                         {0, 0, 0, "due now: no move"},
                         {-5000, 0, 0, "already past: no move back"},
                         {20000, 700, 20700, "a late wake-up as set"},
                         {-5000, 700, 0, "a deadline past is not slept for at all"}};
   for (const Case &c : cases) {
      set_virtual_oversleep(c.oversleep);
      const int64_t before = hires_counter_now();
      sleep_until_counter(before + c.deadline_from_now);
      EXPECT_EQ(before + c.moved, hires_counter_now()) << c.why;
      EXPECT_EQ(before + c.deadline_from_now, last_counter_sleep_deadline()) << c.why;
   }
   // Without this reset, the last case's oversleep of 700 would stay set after this test.
   set_virtual_oversleep(0);
}

TEST(RealClock, SleepEndsAtTheAbsoluteDeadline)
{
   // Makes the counter the real one, so the sleep below actually waits.
   use_real_counter();
   const int64_t start = hires_counter_now();
   // 15 ms already spent before the call do not lengthen a 20 ms deadline
   struct timespec spent = {0, 15000000};
   nanosleep(&spent, NULL);
   // 200000 ticks is 20 ms at 10 MHz. With 15 ms already spent, only about 5 ms should remain to
   // wait.
   sleep_until_counter(start + 200000);
   const int64_t woke = hires_counter_now();
   EXPECT_GE(woke, start + 200000);
   // 20000000 ticks is 2 s of slack.
   EXPECT_LT(woke, start + 200000 + 20000000) << "loose: a busy machine may wake us late";
   const int64_t before = hires_counter_now();
   // A deadline 10000000 ticks, 1 s, in the past.
   sleep_until_counter(before - 10000000);
   EXPECT_LT(hires_counter_now() - before, 10000000) << "a deadline in the past returns at once";
}

// Dividing by 10000 turns 10 MHz ticks into milliseconds. The two real readings bracket
// read_monotonic_ms, which a virtual value of 123456789 ticks would fit only by chance.
TEST_F(VirtualClock, MillisecondsAlwaysComeFromTheMonotonicClock)
{
   use_real_counter();
   const int64_t before_ms = read_untapped_counter() / 10000;
   use_virtual_counter(123456789);
   const int64_t ms = read_monotonic_ms();
   use_real_counter();
   const int64_t after_ms = read_untapped_counter() / 10000;
   EXPECT_LE(before_ms, ms) << "the virtual clock is passed by";
   EXPECT_LE(ms, after_ms);
}

/* Doubles what it sees and keeps a count. */
int tapped = 0;
// Counts its calls, so a test can tell how many readings went through the tap.
int64_t double_reading(int64_t reading)
{
   tapped++;
   return 2 * reading;
}

// The tap applies to the installing thread only. There, hires_counter_now returns twice the
// virtual value and tapped rises once. read_untapped_counter and the reading made in the second
// thread bypass it. Removing the tap with NULL restores the plain value and stops the counting.
TEST_F(VirtualClock, ATapSeesOnlyItsOwnThreadsReadings)
{
   tapped = 0;
   set_counter_tap(double_reading, FALSE);
   EXPECT_EQ(2 * 123456789, hires_counter_now());
   EXPECT_EQ(123456789, read_untapped_counter());
   int64_t other = 0;
   std::thread([&] { other = hires_counter_now(); }).join();
   EXPECT_EQ(123456789, other) << "another thread's reading passes by";
   EXPECT_EQ(1, tapped);
   set_counter_tap(NULL, FALSE);
   EXPECT_EQ(123456789, hires_counter_now());
   EXPECT_EQ(1, tapped);
}

// With TRUE, sleep_until_counter in the tapped thread returns without moving the virtual clock but
// still records its deadline. Another thread's sleep and sleep_until_untapped_counter still
// advance the clock, and once the tap is cleared sleeping moves it again.
TEST_F(VirtualClock, ATapThatKeepsThePaceSkipsTheSleepsOfItsThread)
{
   set_counter_tap(double_reading, TRUE);
   sleep_until_counter(123456789 + 5000);
   EXPECT_EQ(123456789, read_untapped_counter()) << "skipped";
   EXPECT_EQ(123456789 + 5000, last_counter_sleep_deadline());
   std::thread([] { sleep_until_counter(123456789 + 7000); }).join();
   EXPECT_EQ(123456789 + 7000, read_untapped_counter()) << "another thread still sleeps";
   sleep_until_untapped_counter(123456789 + 9000);
   EXPECT_EQ(123456789 + 9000, read_untapped_counter()) << "the tap's own wait";
   set_counter_tap(NULL, TRUE);
   sleep_until_counter(123456789 + 10000);
   EXPECT_EQ(123456789 + 10000, read_untapped_counter()) << "no tap, no skipping";
}

} // namespace
