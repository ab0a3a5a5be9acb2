// The figures of each second on the virtual clock: the line printed, the figures kept for
// the screen, the F3 toggle and the frame log.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "game/stats.h"
#include "support/hires_counter.h"
#include "tests/testlib.h"

namespace {

// Ticks of the virtual clock in one second; play advances SECOND / 100 = 100000 ticks a pass, so
// 100 passes make one second.
const int64_t SECOND = 10000000; /* ticks */

// Every test starts with stats writing to an in-memory stream, so printed() can read back exactly
// what the stats code put out.
class Stats : public ::testing::Test {
 protected:
   FRAME_STATS stats;
   char *text = NULL;
   size_t size = 0;
   FILE *out = NULL;

   void SetUp() override
   {
      // open_memstream updates text and size only when the stream is flushed or closed, which is
      // why printed() flushes first.
      out = open_memstream(&text, &size);
      init_frame_stats(&stats, out);
   }
   void TearDown() override
   {
      // Deinit comes before fclose because the stats still hold out; the buffer is freed only
      // after fclose, since the stream owns it until then.
      deinit_frame_stats(&stats);
      fclose(out);
      free(text);
   }
   std::string printed()
   {
      fflush(out);
      return std::string(text, size);
   }
   /* `seconds` of passes every 10 ms from tick t: a logic step each, a drawing step every
      other one; returns the tick after them */
   int64_t play(int64_t t, int seconds, int dropped_each = 0)
   {
      // Worked example: play(5 * SECOND, 3) runs 300 passes from 5 s to 7.99 s and returns 8 *
      // SECOND, counting 100 logic steps and 50 drawing steps in each second.
      for (int i = 0; i < seconds * 100; i++, t += SECOND / 100) {
         begin_stats_pass(&stats, t, 0);
         count_logic_step(&stats, dropped_each);
         if (i % 2 == 0)
            count_drawing_step(&stats, t);
      }
      return t;
   }
};

TEST_F(Stats, OneLineEachSecondInTheExactFormat)
{
   int64_t t = play(5 * SECOND, 3);
   // The pass at 8 s ends the third second; without it only the lines for the seconds from 5 s and
   // 6 s would be printed.
   begin_stats_pass(&stats, t, 0);
   const std::string lines = printed();
   /* each line: the fixed text (41 characters), then the processor use with one decimal */
   const char *at = lines.c_str();
   int count = 0, used = 0;
   unsigned whole = 0, tenth = 0;
   char percent = 0, end = 0;
   // The literal text must match exactly, %1u takes one digit of tenths and end must be the
   // newline, so the count reaches 4 only for a whole line; %n is not counted. The isdigit check
   // rejects padding before the number, which %u would skip.
   while (*at && sscanf(at, "stats: frames=50 logic=100 dropped=0 cpu=%u.%1u%c%c%n", &whole, &tenth, &percent, &end,
                        &used) == 4 &&
          percent == '%' && end == '\n' && isdigit((unsigned char)at[41])) {
      count++;
      at += used;
   }
   EXPECT_EQ(3, count) << lines;
   EXPECT_STREQ("", at) << "nothing else printed";
   // The figures kept for the screen are the same text without the "stats: " start; rfind from 0
   // tests only the start.
   EXPECT_EQ(0, std::string(stats.figures).rfind("frames=50 logic=100 dropped=0 cpu=", 0)) << stats.figures;
}

TEST_F(Stats, DroppedStepsAndAStallLongerThanASecond)
{
   int64_t t = play(0, 1, 2);
   /* a stall of three seconds ends the second under way when the loop comes back, and
      the next second starts there, not on the old grid */
   t += 3 * SECOND + 1234;
   begin_stats_pass(&stats, t, 0);
   count_logic_step(&stats, 5);
   // With the second restarted at t, this pass one tick short of t + SECOND prints nothing; had
   // the old grid been kept, it would have crossed 5 s and printed a second line.
   begin_stats_pass(&stats, t + SECOND - 1, 0);
   const std::string first = printed();
   EXPECT_EQ(0u, first.rfind("stats: frames=50 logic=100 dropped=200 cpu=", 0)) << first;
   EXPECT_EQ(1, std::count(first.begin(), first.end(), '\n')) << first;
   begin_stats_pass(&stats, t + SECOND, 0);
   // The second line starts just after the first and holds only the one step counted after the
   // stall.
   EXPECT_EQ(first.size(), printed().find("stats: frames=0 logic=1 dropped=5 cpu=")) << printed();
}

TEST_F(Stats, ANewLevelStartsAFreshSecond)
{
   int64_t t = play(0, 1);
   count_logic_step(&stats, 0);
   // The extra logic step and the second from play that was never printed are both discarded; the
   // zero counts at 8 s show that nothing carries over.
   restart_frame_stats(&stats);
   begin_stats_pass(&stats, t + 7 * SECOND, 0);
   begin_stats_pass(&stats, t + 8 * SECOND - 1, 0);
   EXPECT_EQ("", printed()) << "a level's first pass starts its second";
   begin_stats_pass(&stats, t + 8 * SECOND, 0);
   EXPECT_EQ(0u, printed().rfind("stats: frames=0 logic=0 dropped=0 cpu=", 0)) << printed();
}

TEST_F(Stats, F3TogglesOnceForEachPress)
{
   const int held[] = {0, 1, 1, 1, 0, 0, 1, 0, 1};
   const int shown[] = {0, 1, 1, 1, 1, 1, 0, 0, 1};
   // A press counts on the pass where held goes from 0 to 1: passes 1, 6 and 8 flip shown, while
   // held staying 1 on passes 2 and 3 changes nothing.
   for (int i = 0; i < 9; i++) {
      begin_stats_pass(&stats, i, held[i]);
      EXPECT_EQ(shown[i] ? TRUE : FALSE, stats.shown) << "pass " << i;
   }
}

TEST_F(Stats, WithoutAnOutputNothingIsPrintedButTheFiguresAreKept)
{
   // With no stream the stats code prints nowhere, so the fixture's memstream stays empty.
   init_frame_stats(&stats, NULL);
   play(0, 2);
   EXPECT_EQ("", printed());
   EXPECT_EQ(0, std::string(stats.figures).rfind("frames=50 logic=100", 0)) << stats.figures;
}

TEST_F(Stats, AnOutputThatFailsEndsThePrintingAndNothingElse)
{
   FILE *full = fopen("/dev/full", "w");
   ASSERT_TRUE(full != NULL);
   // /dev/full takes writes but fails each flush with ENOSPC; after two seconds and one more pass
   // the error is reported once and stats.out set to null, so no later second tries to print.
   init_frame_stats(&stats, full);
   testing::internal::CaptureStderr();
   int64_t t = play(0, 2);
   begin_stats_pass(&stats, t, 0);
   const std::string err = testing::internal::GetCapturedStderr();
   EXPECT_EQ(0u, err.rfind("begin_stats_pass: cannot print the figures any more: No space left on device\n", 0)) << err;
   EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << "reported once";
   EXPECT_EQ(nullptr, stats.out);
   EXPECT_EQ(0, std::string(stats.figures).rfind("frames=50 logic=100", 0)) << "F3's figures go on";
   fclose(full);
}

TEST_F(Stats, FrameLogHasTheLevelClockOfEveryDrawingStep)
{
   const std::string path = make_temp_dir() + "/frames.log";
   ASSERT_EQ(TRUE, open_frame_log(&stats, path.c_str()));
   // Each drawing step writes its tick value divided by ten, remainder dropped: 123456789 gives
   // 12345678.
   count_drawing_step(&stats, 123456789);
   count_drawing_step(&stats, 123656789);
   // Deinit closes the log, so its lines are on disk before the file is read.
   deinit_frame_stats(&stats);
   EXPECT_EQ("12345678\n12365678\n", read_file(path));

   testing::internal::CaptureStderr();
   EXPECT_EQ(FALSE, open_frame_log(&stats, "/nonexistent/dir/frames.log"));
   EXPECT_EQ(0u, testing::internal::GetCapturedStderr().rfind("open_frame_log: cannot write /nonexistent/dir/frames.log: ", 0));
   EXPECT_EQ(nullptr, stats.frame_log);
}

} // namespace
