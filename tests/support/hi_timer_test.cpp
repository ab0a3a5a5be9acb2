// HI_TIMER readings: each returns the time since the previous reading of the same record,
// whatever the unit, truncated, computed in 64 bits. Time is driven by the virtual clock.
#include <time.h>

#include <gtest/gtest.h>

#include "support/common.h"
#include "support/hires_counter.h"

namespace {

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
   advance_virtual_counter(-25); // a clock that went back truncates toward zero
   EXPECT_EQ(-2, get_usec(&t));
}

TEST_F(VirtualClock, LongIntervalsUse64BitsAndKeepTheLow32)
{
   // an hour: 3.6e9 microseconds overflow 32 bits, the product of ticks and factor does not
   advance_virtual_counter_usec(3600000000LL);
   EXPECT_EQ((int32_t)(uint32_t)3600000000ULL, get_usec(&t));
   advance_virtual_counter_usec(3600000000LL);
   EXPECT_EQ(3600000, get_msec(&t));
   // ten days between readings still fit the 64-bit product at 10 MHz
   advance_virtual_counter_usec(864000000000LL);
   EXPECT_EQ(864000, get_sec(&t));
}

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
