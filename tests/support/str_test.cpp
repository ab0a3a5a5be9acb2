/*
 * Tests the string helpers: copying by length or by an inclusive range with a byte to leave out,
 * filling, scanning while or until a byte, and case conversion into a second buffer. Destination
 * buffers start filled with '#' or 'z' and are compared with memcmp over their full size, so a
 * stray terminator or an extra byte shows. The last test passes a null for each pointer parameter
 * in turn. It checks the FALSE result and the single report line on stderr, then that nothing was
 * changed.
 */
#include "support/str.h"

#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/common.h"

namespace {

/* TRUE when `line` is "<prefix> at line N of support/str.cpp\n" with N a positive number. */
::testing::AssertionResult IsNullLine(const std::string &line, const std::string &prefix)
{
   const std::string head = prefix + " at line ";
   const std::string tail = " of support/str.cpp\n";

   // Requiring more than head plus tail guarantees at least one character for the number, so
   // number[0] below exists.
   if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
       line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
      return ::testing::AssertionFailure() << "got \"" << line << "\"";
   const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
   // Digits only and no leading zero: "57" passes, while "0" and "012" fail.
   if (number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0')
      return ::testing::AssertionFailure() << "line number \"" << number << "\"";
   return ::testing::AssertionSuccess();
}

TEST(Str, StrcpyCopiesExactlyLengthBytesZerosIncluded)
{
   // The zero byte at index 1 shows Strcpy copying past it, unlike strcpy.
   char from[6] = {'a', 0, 'b', 'c', 'd', 'e'};
   char to[7] = "zzzzzz";

   EXPECT_EQ(TRUE, Strcpy(from, to, 4));
   // The 7 bytes compared include to's own terminator. Only the first four changed, and no
   // terminator was added after them.
   EXPECT_EQ(0, memcmp(to, "a\0bczz", 7));

   EXPECT_EQ(TRUE, Strcpy(from, to, 0));
   EXPECT_EQ(0, memcmp(to, "a\0bczz", 7)) << "length 0 writes nothing";
}

TEST(Str, StrncpyRanges)
{
   struct Case {
      const char *from;
      int start, end;
      char skip;
      const char *expected; /* the bytes of `to` afterwards; to starts as "########" */
      const char *why;
   };
   // Both ends of the range are included, so 2 to 5 copies the four bytes "cdef". Left-out bytes
   // leave no gap, and bytes of to past the copy stay '#'.
   const Case cases[] = {
      {"abcdefgh", 2, 5, -1, "cdef####", "inclusive range"},
      {"abcdefgh", 5, 2, -1, "cdef####", "bounds swapped first"},
      {"a b c", 0, 4, ' ', "abc#####", "blanks left out, no terminator written"},
      {"abcdefgh", 3, 3, -1, "d#######", "one byte"},
      {"a\xff" "b", 0, 2, -1, "a\xff" "b#####", "skip -1 keeps even the byte 0xFF"},
      {"a\xff" "b", 0, 2, (char)0xff, "a\xff" "b#####", "skip 0xFF is the same as -1"},
      {"xxxx", 0, 3, 'x', "########", "everything left out"},
      {"ab\0cd", 0, 4, -1, "ab\0cd###", "zero bytes copied like others"},
   };
   for (const Case &c : cases) {
      char to[9] = "########";

      EXPECT_EQ(TRUE, Strncpy((char *)c.from, to, c.start, c.end, c.skip)) << c.why;
      EXPECT_EQ(0, memcmp(to, c.expected, 8)) << c.why << ": got \"" << std::string(to, 8) << "\"";
   }
}

TEST(Str, FillStr)
{
   char text[6] = "hello";

   EXPECT_EQ(TRUE, fill_str(text, '-', 3));
   EXPECT_STREQ("---lo", text);
   EXPECT_EQ(TRUE, fill_str(text, '*', 0));
   EXPECT_STREQ("---lo", text) << "length 0 writes nothing";
}

// Skipw steps position by inc while the byte there is toskip, and a tab also counts when toskip is
// a blank. Skipu steps until the byte is toskip. The terminator counts as inside the string.
// Leaving the string, or a step of 0 that cannot succeed, gives FALSE with position put back.
// Example: "abc," backward from 2 reaches -1 without a ',' and ends FALSE at 2.
TEST(Str, SkipwAndSkipuScans)
{
   // Selects which routine a row calls.
   enum { WHILE, UNTIL };
   struct Case {
      int routine;
      const char *text;
      char toskip;
      int from, inc;
      int result, position;
      const char *why;
   };
   const Case cases[] = {
      {WHILE, "   x", ' ', 0, 1, TRUE, 3, "over three blanks to the letter"},
      {WHILE, " \t x", ' ', 0, 1, TRUE, 3, "a tab counts as a blank"},
      {WHILE, "ab  ", ' ', 2, 1, TRUE, 4, "trailing blanks: stops on the terminator"},
      {WHILE, "x", 'x', 0, 1, TRUE, 1, "stops on the terminator"},
      {WHILE, "abc", ' ', 1, 1, TRUE, 1, "nothing to skip: stays"},
      {WHILE, "  ab", ' ', 1, -1, FALSE, 1, "runs past 0 backward: position put back"},
      {WHILE, "ab--", '-', 3, -1, TRUE, 1, "backward over dashes"},
      {WHILE, "--", '\0', 2, 1, FALSE, 2, "skipping zero bytes runs off the end"},
      {WHILE, "a\t", '\t', 1, 1, TRUE, 2, "a tab to skip does not skip blanks"},
      {UNTIL, "key=value", '=', 0, 1, TRUE, 3, "forward to the match"},
      {UNTIL, "no comma", ',', 0, 1, FALSE, 0, "runs past the terminator: position put back"},
      {UNTIL, "a,b,c", ',', 4, -1, TRUE, 3, "backward: nearest earlier match"},
      {UNTIL, "abc,", ',', 2, -1, FALSE, 2, "backward past 0: position put back"},
      {UNTIL, "ab\tc", ' ', 0, 1, TRUE, 2, "looking for a blank stops at a tab"},
      {UNTIL, "abc", '\0', 0, 1, TRUE, 3, "the terminator can be found"},
      {UNTIL, "a b", ' ', 1, 1, TRUE, 1, "already on the match"},
      {UNTIL, "abc", 'a', 7, -1, FALSE, 7, "start beyond the terminator: nothing moves"},
      {UNTIL, "abc", 'a', -1, 1, FALSE, -1, "start below 0: nothing moves"},
      {UNTIL, "abc", 'c', 0, 0, FALSE, 0, "a step of 0 cannot reach the match"},
      {WHILE, "aaa", 'a', 0, 0, FALSE, 0, "a step of 0 cannot leave the run"},
      {UNTIL, "abc", 'b', 1, 0, TRUE, 1, "a step of 0 on the match"},
   };
   for (const Case &c : cases) {
      int position = c.from;
      int result = c.routine == WHILE ? Skipw((char *)c.text, c.toskip, &position, c.inc)
                                      : Skipu((char *)c.text, c.toskip, &position, c.inc);

      EXPECT_EQ(c.result, result) << c.why;
      EXPECT_EQ(c.position, position) << c.why;
   }
}

// strup and strlo write exactly strlen(text) bytes and no terminator. Only ASCII letters change,
// and bytes above 127 are copied as they are.
TEST(Str, CaseConversionCoversTheTextOnly)
{
   struct Case {
      int up;
      const char *text;
      const char *expected; /* dest starts as "########" */
      const char *why;
   };
   const Case cases[] = {
      {1, "Ab1-z", "AB1-Z###", "letters only change, no terminator written"},
      {0, "Ab1-Z", "ab1-z###", "lower case"},
      {1, "", "########", "empty text writes nothing"},
      {1, "a\xe9" "b", "A\xe9" "B#####", "a byte above 127 passes through"},
   };
   for (const Case &c : cases) {
      char dest[9] = "########";

      EXPECT_EQ(TRUE, c.up ? strup((char *)c.text, dest) : strlo((char *)c.text, dest)) << c.why;
      EXPECT_EQ(0, memcmp(dest, c.expected, 8)) << c.why << ": got \"" << std::string(dest, 8) << "\"";
   }
}

// When both pointers are null, the first parameter is the one reported. Each report must be one
// line naming the routine and the parameter, with a positive line number.
TEST(Str, NullArgumentsAreReportedAndChangeNothing)
{
   char text[] = "abc";
   char dest[] = "xyz";
   int position = 1;
   struct Case {
      std::function<int()> call;
      const char *line;
   };
   const Case cases[] = {
      {[&] { return Strcpy(NULL, dest, 3); }, "Strcpy: Param (char *from) = NULL"},
      {[&] { return Strcpy(NULL, NULL, 3); }, "Strcpy: Param (char *from) = NULL"},
      {[&] { return Strcpy(text, NULL, 3); }, "Strcpy: Param (char *to) = NULL"},
      {[&] { return Strncpy(NULL, dest, 0, 2, -1); }, "Strncpy: Param (char *from) = NULL"},
      {[&] { return Strncpy(NULL, NULL, 0, 2, -1); }, "Strncpy: Param (char *from) = NULL"},
      {[&] { return Strncpy(text, NULL, 0, 2, -1); }, "Strncpy: Param (char *to) = NULL"},
      {[&] { return fill_str(NULL, 'x', 3); }, "fill_str: Param (char *string) = NULL"},
      {[&] { return Skipw(NULL, ' ', &position, 1); }, "Skipw: Param (char *string) = NULL"},
      {[&] { return Skipu(NULL, ' ', &position, 1); }, "Skipu: Param (char *string) = NULL"},
      {[&] { return Skipw(text, ' ', NULL, 1); }, "Skipw: Param (int *iterator) = NULL"},
      {[&] { return Skipu(text, ' ', NULL, 1); }, "Skipu: Param (int *iterator) = NULL"},
      {[&] { return strup(NULL, dest); }, "strup: Param (char *string) = NULL"},
      {[&] { return strup(NULL, NULL); }, "strup: Param (char *string) = NULL"},
      {[&] { return strup(text, NULL); }, "strup: Param (char *dest) = NULL"},
      {[&] { return strlo(NULL, dest); }, "strlo: Param (char *string) = NULL"},
      {[&] { return strlo(text, NULL); }, "strlo: Param (char *dest) = NULL"},
   };
   for (const Case &c : cases) {
      ::testing::internal::CaptureStderr();
      // Capturing around each call alone lets each report be matched to its own call.
      int result = c.call();
      std::string err = ::testing::internal::GetCapturedStderr();

      EXPECT_EQ(FALSE, result) << c.line;
      EXPECT_TRUE(IsNullLine(err, c.line)) << c.line;
   }
   // The buffers and position still hold their first values, so no failing call wrote anything.
   EXPECT_STREQ("abc", text);
   EXPECT_STREQ("xyz", dest);
   EXPECT_EQ(1, position);
}

} // namespace
