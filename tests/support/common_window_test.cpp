/*
 * Tests get_keyboard, which edits a text field from Allegro's keyboard buffer, by queueing keys
 * with simulate_ukeypress and calling get_keyboard once per key, then checking the text, the count
 * and the bytes past the field's max. The fixture starts Allegro and its keyboard once per suite,
 * only when an X display exists, and records success in ready. Each test then skips without a
 * display, fails if that start failed, resets the text format to ASCII and empties the key buffer
 * so no key leaks from an earlier test. TearDown restores ASCII because one test switches to
 * UTF-8.
 */
#include "support/common.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <allegro.h>
#include <gtest/gtest.h>

namespace {

/* Allegro's keyboard buffer needs a system driver with a keyboard: X11 here. */
class Keyboard : public ::testing::Test {
 protected:
   static void SetUpTestSuite()
   {
      if (!getenv("DISPLAY"))
         return;
      set_uformat(U_ASCII);
      // Both calls must return 0; if allegro_init fails, install_keyboard is not attempted.
      ready = allegro_init() == 0 && install_keyboard() == 0;
   }
   void SetUp() override
   {
      if (!getenv("DISPLAY"))
         GTEST_SKIP() << "no X display";
      ASSERT_TRUE(ready) << "Allegro's keyboard could not be installed";
      set_uformat(U_ASCII);
      clear_keybuf();
   }
   void TearDown() override
   {
      set_uformat(U_ASCII);
   }
   static int ready;
};
int Keyboard::ready = FALSE;

// Sixteen bytes is more than any max used here (at most 10), which leaves bytes past the field to
// watch for stray writes.
enum { FIELD = 16 };

TEST_F(Keyboard, OneKeyPerCallEditsTheField)
{
   struct Case {
      const char *text;
      int count, min, max;
      std::vector<int> keys; /* one get_keyboard call per key */
      const char *expected;
      int expected_count;
      const char *why;
   };
   const Case cases[] = {
      {"ab", 2, 0, 5, {'c'}, "abc", 3, "appended at the end"},
      {"", 0, 0, 3, {'x', 'y', 'z', 'w'}, "xyz", 3, "fills up to max, then ignores"},
      {"abcde", 5, 0, 5, {'f'}, "abcde", 5, "a full field ignores letters"},
      {"abcde", 5, 0, 5, {8}, "abcd", 4, "a full field still takes backspace"},
      {"> ab", 4, 2, 10, {8, 8, 8}, "> ", 2, "backspace stops at min"},
      {"> ", 2, 2, 10, {8}, "> ", 2, "backspace at min does nothing"},
      {"ab", 2, 0, 5, {9, 13, 27, 0}, "ab", 2, "tab, Enter, Escape and 0 are dropped"},
      {"ab", 2, 0, 5, {8, 'X'}, "aX", 2, "backspace then a letter replaces the last one"},
      {"ab", 2, 0, 5, {0x263A}, "ab", 2, "a key beyond 8 bits does not fit ASCII"},
      {"abc", 5, 0, 8, {8}, "abc", 4, "a count past the text removes nothing"},
      {"abcd", 2, 0, 4, {'e'}, "abcd", 2, "text already max bytes long: no room left"},
   };
   for (const Case &c : cases) {
      char field[FIELD];
      int count = c.count;

      // The '#' fill marks every byte the copy does not reach, so a write past max shows up in the
      // loop at the end.
      memset(field, '#', FIELD);
      memcpy(field, c.text, strlen(c.text) + 1);
      for (int key : c.keys) {
         simulate_ukeypress(key, 0);
         get_keyboard(field, &count, c.min, c.max);
      }
      EXPECT_FALSE(keypressed()) << c.why << ": every key read";
      EXPECT_STREQ(c.expected, field) << c.why;
      EXPECT_EQ(c.expected_count, count) << c.why;
      // The field holds at most max bytes of text and its terminator at index max, so checking
      // starts at max + 1; for max 5 that is bytes 6 to 15.
      for (int i = c.max + 1; i < FIELD; i++)
         EXPECT_EQ('#', field[i]) << c.why << ": byte " << i << " beyond the field";
      clear_keybuf();
   }
}

TEST_F(Keyboard, ReadsOneKeyAndReturnsAtOnceWhenNoneWaits)
{
   char field[FIELD] = "a";
   int count = 1;

   get_keyboard(field, &count, 0, 10);
   EXPECT_STREQ("a", field);

   simulate_ukeypress('b', 0);
   simulate_ukeypress('c', 0);
   get_keyboard(field, &count, 0, 10);
   EXPECT_STREQ("ab", field);
   EXPECT_EQ(2, count);
   ASSERT_TRUE(keypressed()) << "the second key still waits";
   get_keyboard(field, &count, 0, 10);
   EXPECT_STREQ("abc", field);
   EXPECT_EQ(3, count);
}

TEST_F(Keyboard, MultiByteCharactersNeedRoomInBytes)
{
   char field[FIELD];
   int count = 2;

   set_uformat(U_UTF8);
   memset(field, '#', FIELD);
   strcpy(field, "ab");
   simulate_ukeypress(0xE9, 0); /* two bytes in UTF-8 */
   // max counts bytes here: "ab" plus the two bytes of é would need 4, which is more than 3.
   get_keyboard(field, &count, 0, 3);
   EXPECT_STREQ("ab", field) << "count 2 is below max 3, but 3 bytes cannot hold four";
   EXPECT_EQ(2, count);
   EXPECT_EQ('#', field[4]);

   simulate_ukeypress(0xE9, 0);
   get_keyboard(field, &count, 0, 4);
   EXPECT_STREQ("ab\xc3\xa9", field);
   // count is in characters: the two letters and é make 3, while the text is 4 bytes.
   EXPECT_EQ(3, count);
   simulate_ukeypress(8, 0);
   get_keyboard(field, &count, 0, 4);
   EXPECT_STREQ("ab", field) << "backspace takes back the whole character";
   EXPECT_EQ(2, count);
}

} // namespace
