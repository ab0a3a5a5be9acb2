/*
 * Tests the process status record and the thread-safe log from support/common. The AppStatus tests
 * create the record through the caller's pointer on the first set, check which values are kept and
 * which fall back to 1000, and read it while other threads write. The Log tests follow a TS_LOG
 * from open_safe_logging through write_safe_log and close_safe_logging to free_safe_log, with
 * refused and repeated opens, messages cut to 2047 bytes, bytes above 127, writes failing on
 * /dev/full and eight threads writing at once. Each Log test has its own temporary folder and
 * starts in Allegro's ASCII text format.
 */
#include "support/common.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <allegro.h>
#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

/* Allegro's text routines in the encoding the game runs with, restored afterwards. */
class Log : public ::testing::Test {
 protected:
   // set_uformat changes Allegro's text format for the whole process, so each test starts from
   // ASCII and TearDown sets it back after the tests that switch to UTF-8.
   void SetUp() override
   {
      set_uformat(U_ASCII);
      dir = make_temp_dir();
      path = dir + "/run.log";
   }
   void TearDown() override
   {
      // Frees a log a test left open, as FailedWritesAreNotReportedAsDone does with its second
      // one.
      if (log)
         free_safe_log(&log);
      set_uformat(U_ASCII);
      std::filesystem::remove_all(dir);
   }
   std::string dir, path;
   TS_LOG *log = NULL;
};

TEST(AppStatus, OnlyTheFourStatesAreStoredOthersFallBackTo1000)
{
   struct Case {
      int set, stored;
   };
   // Each case first sets 1003, so a value that falls back shows 1000 rather than the state
   // before: set 999 reads back 1000, set 1002 reads back 1002.
   const Case cases[] = {{1002, 1002}, {1001, 1001}, {1004, 1004}, {999, 1000},
                         {1005, 1000}, {1000, 1000}, {0, 1000},    {-1, 1000}};
   PROCESS *proc = NULL;

   for (const Case &c : cases) {
      ASSERT_EQ(TRUE, SetAppStatus(&proc, 1003));
      EXPECT_EQ(TRUE, SetAppStatus(&proc, c.set)) << c.set;
      EXPECT_EQ(c.stored, GetAppStatus(proc)) << "set " << c.set;
   }
   free_app_status(&proc);
}

TEST(AppStatus, FirstSetCreatesTheRecordInTheCallersPointer)
{
   PROCESS *proc = NULL;

   // With no record, reading gives 0, and setting through a null pointer-to-pointer fails.
   EXPECT_EQ(0, GetAppStatus(NULL));
   EXPECT_EQ(FALSE, SetAppStatus(NULL, 1001));

   ASSERT_EQ(TRUE, SetAppStatus(&proc, 1004));
   ASSERT_TRUE(proc != NULL);
   PROCESS *created = proc;
   EXPECT_EQ(1004, GetAppStatus(proc));
   EXPECT_EQ(TRUE, SetAppStatus(&proc, 1001));
   EXPECT_EQ(created, proc) << "an existing record is reused";

   EXPECT_EQ(TRUE, free_app_status(&proc));
   EXPECT_TRUE(proc == NULL);
   ::testing::internal::CaptureStderr();
   // A second free finds the pointer null, returns FALSE and reports it on stderr.
   EXPECT_EQ(FALSE, free_app_status(&proc));
   std::string err = ::testing::internal::GetCapturedStderr();
   EXPECT_EQ(0u, err.find("Free( proc ) already done or NULL at line ")) << err;
}

TEST(AppStatus, ReadersSeeOnlyStoredStatesWhileOthersWrite)
{
   PROCESS *proc = NULL;
   std::vector<std::thread> threads;
   int bad_reads = 0;

   ASSERT_EQ(TRUE, SetAppStatus(&proc, 1001));
   for (int t = 0; t < 4; t++) {
      // Each writer alternates 7, which falls back to 1000, with 1001 + t, so every value the
      // reader may see lies in 1000..1004; any other would be unchecked or half-written. bad_reads
      // is touched only by the main thread.
      threads.emplace_back([&proc, t] {
         for (int i = 0; i < 2000; i++)
            SetAppStatus(&proc, i % 2 ? 1001 + t : 7);
      });
   }
   for (int i = 0; i < 8000; i++) {
      int status = GetAppStatus(proc);
      if (status < 1000 || status > 1004)
         bad_reads++;
   }
   for (std::thread &t : threads)
      t.join();
   EXPECT_EQ(0, bad_reads);
   free_app_status(&proc);
}

TEST_F(Log, OpenWriteCloseFree)
{
   ASSERT_EQ(TRUE, open_safe_logging(&log, path.c_str(), "w"));
   ASSERT_TRUE(log != NULL);
   EXPECT_EQ(TRUE, write_safe_log(log, "level %d of %s", 3, "ten"));
   EXPECT_EQ(TRUE, write_safe_log(log, "|%5.2f|%x|%c\n", 2.5, 255, 'q'));
   EXPECT_EQ(TRUE, close_safe_logging(log));
   // write_safe_log formats like printf and adds no newline, so the two writes join on one line.
   EXPECT_EQ("level 3 of ten| 2.50|ff|q\n", read_file(path)) << "no newline added";

   // After close the record stays, but it takes no more text, and a second close still returns
   // TRUE.
   EXPECT_EQ(FALSE, write_safe_log(log, "late")) << "a closed log takes no more text";
   EXPECT_EQ(TRUE, close_safe_logging(log)) << "closing again is harmless";
   EXPECT_EQ("level 3 of ten| 2.50|ff|q\n", read_file(path));
   EXPECT_EQ(TRUE, free_safe_log(&log));
   EXPECT_TRUE(log == NULL);
}

TEST_F(Log, SecondOpenGivesMinus1000AndKeepsTheFirstFile)
{
   const std::string other = dir + "/other.log";

   ASSERT_EQ(TRUE, open_safe_logging(&log, path.c_str(), "w"));
   TS_LOG *first = log;
   // A second open on a record that is already open returns -1000 and leaves the first file in
   // use.
   EXPECT_EQ(-1000, open_safe_logging(&log, other.c_str(), "w"));
   EXPECT_EQ(first, log);
   EXPECT_EQ(TRUE, write_safe_log(log, "still here"));
   EXPECT_EQ(TRUE, free_safe_log(&log)) << "free closes a log left open";
   EXPECT_EQ("still here", read_file(path));
   EXPECT_NE(0, access(other.c_str(), F_OK)) << "the second file is never opened";
}

TEST_F(Log, RefusedOpens)
{
   EXPECT_EQ(FALSE, open_safe_logging(NULL, path.c_str(), "w"));
   EXPECT_EQ(FALSE, open_safe_logging(&log, NULL, "w"));
   EXPECT_TRUE(log == NULL) << "no record without a name";
   EXPECT_EQ(FALSE, open_safe_logging(&log, path.c_str(), NULL));
   EXPECT_TRUE(log == NULL) << "no record without a mode";

   const std::string missing = dir + "/no/such/folder.log";
   // A failed fopen still leaves a record in the caller's pointer with a null stream; later opens
   // and writes on it fail, close and free still work, and the file is never created.
   EXPECT_EQ(FALSE, open_safe_logging(&log, missing.c_str(), "w"));
   ASSERT_TRUE(log != NULL) << "the record stays in the caller's pointer";
   EXPECT_TRUE(log->stream == NULL);
   EXPECT_EQ(FALSE, open_safe_logging(&log, path.c_str(), "w")) << "a record without a file";
   EXPECT_EQ(FALSE, write_safe_log(log, "lost"));
   EXPECT_EQ(TRUE, close_safe_logging(log));
   EXPECT_EQ(TRUE, free_safe_log(&log));
   EXPECT_NE(0, access(path.c_str(), F_OK));

   EXPECT_EQ(FALSE, write_safe_log(NULL, "x"));
   EXPECT_EQ(FALSE, close_safe_logging(NULL));
   ::testing::internal::CaptureStderr();
   EXPECT_EQ(FALSE, free_safe_log(&log));
   std::string err = ::testing::internal::GetCapturedStderr();
   EXPECT_EQ(0u, err.find("Free( log ) already done or NULL at line ")) << err;
}

TEST_F(Log, LongMessagesAreCutTo2047Bytes)
{
   const std::string long_text(3000, 'x');
   struct Case {
      int encoding;
      const char *why;
   };
   const Case cases[] = {{U_ASCII, "ASCII"}, {U_UTF8, "UTF-8, Allegro's setting before set_uformat"}};

   for (const Case &c : cases) {
      set_uformat(c.encoding);
      ASSERT_EQ(TRUE, open_safe_logging(&log, path.c_str(), "w")) << c.why;
      // The 3000 x's are cut to 2047 bytes and the next write follows straight after, so the file
      // reads 2047 x's then <12>.
      EXPECT_EQ(TRUE, write_safe_log(log, "%s", long_text.c_str())) << c.why;
      EXPECT_EQ(TRUE, write_safe_log(log, "<%d>", 12)) << c.why;
      EXPECT_EQ(TRUE, free_safe_log(&log)) << c.why;
      EXPECT_EQ(std::string(2047, 'x') + "<12>", read_file(path)) << c.why;
   }
}

TEST_F(Log, BytesAbove127PassUnchangedInEitherEncoding)
{
   for (int encoding : {U_ASCII, U_UTF8}) {
      set_uformat(encoding);
      ASSERT_EQ(TRUE, open_safe_logging(&log, path.c_str(), "w"));
      // Neither encoding changes bytes above 127 on the way through, so the file holds exactly the
      // bytes given.
      EXPECT_EQ(TRUE, write_safe_log(log, "caf\xe9 %s %d", "\xff\xfe", -7));
      EXPECT_EQ(TRUE, free_safe_log(&log));
      EXPECT_EQ("caf\xe9 \xff\xfe -7", read_file(path)) << "encoding " << std::hex << encoding;
   }
}

TEST_F(Log, FailedWritesAreNotReportedAsDone)
{
   if (access("/dev/full", W_OK) != 0)
      GTEST_SKIP() << "no /dev/full";

   ASSERT_EQ(TRUE, open_safe_logging(&log, "/dev/full", "w"));
   // /dev/full takes the write into the buffer, so the error shows only when close flushes; with
   // buffering off the write itself fails. The second log stays open for TearDown to free.
   EXPECT_EQ(TRUE, write_safe_log(log, "buffered")) << "held in the stream's buffer";
   EXPECT_EQ(FALSE, close_safe_logging(log)) << "the final flush fails";
   EXPECT_EQ(TRUE, free_safe_log(&log));

   ASSERT_EQ(TRUE, open_safe_logging(&log, "/dev/full", "w"));
   setvbuf(log->stream, NULL, _IONBF, 0);
   EXPECT_EQ(FALSE, write_safe_log(log, "straight to the device"));
}

TEST_F(Log, EightThreadsWriteWholeLinesInTheirOwnOrder)
{
   enum { THREADS = 8, LINES = 1000 };
   std::vector<std::thread> threads;

   ASSERT_EQ(TRUE, open_safe_logging(&log, path.c_str(), "w"));
   for (int t = 0; t < THREADS; t++) {
      threads.emplace_back([this, t] {
         /* long lines, so that a write split by another would show */
         const std::string pad(150, (char)('a' + t));
         for (int i = 0; i < LINES; i++)
            write_safe_log(log, "thread %d line %04d %s end\n", t, i, pad.c_str());
      });
   }
   for (std::thread &t : threads)
      t.join();
   ASSERT_EQ(TRUE, free_safe_log(&log));

   std::istringstream lines(read_file(path));
   std::string line;
   int next[THREADS] = {0};
   int count = 0, broken = 0, out_of_order = 0;
   while (std::getline(lines, line)) {
      int t = -1, i = -1;
      char whole[256] = "";

      count++;
      // The expected line is rebuilt from the thread and number parsed out of it; a line that does
      // not parse keeps whole empty and counts as broken.
      if (sscanf(line.c_str(), "thread %d line %d", &t, &i) == 2 && t >= 0 && t < THREADS)
         snprintf(whole, sizeof whole, "thread %d line %04d %s end", t, i, std::string(150, (char)('a' + t)).c_str());
      if (line != whole) {
         broken++;
         continue;
      }
      // Each thread's lines must appear in the order it wrote them, 0 to 999, so next ends at 1000
      // for every thread.
      if (i != next[t])
         out_of_order++;
      next[t] = i + 1;
   }
   EXPECT_EQ(THREADS * LINES, count);
   EXPECT_EQ(0, broken);
   EXPECT_EQ(0, out_of_order);
   for (int t = 0; t < THREADS; t++)
      EXPECT_EQ(LINES, next[t]) << "thread " << t;
}

} // namespace
