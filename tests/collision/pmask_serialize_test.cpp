/*
 * Tests the byte form of a pixel mask: a 4-byte header of width then height, each 16-bit
 * little-endian, then h rows of (w + 7) / 8 bytes with pixel x in bit x % 8 of byte x / 8. Fixed
 * masks are written and compared byte for byte, and random masks are written and read back through
 * both readers and compared word for word. Malformed strings must be refused with an empty mask
 * and a consumed count of -1, and bits past the width must never reach the mask words.
 */
#include "collision/pmask.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

typedef std::vector<unsigned char> Bytes;

// clear_pmask runs before the pixels are set, so every unlisted pixel is known to be zero when
// whole bytes are compared.
PMASK *mask_with(int w, int h, std::vector<std::pair<int, int>> solid)
{
   PMASK *m = create_pmask(w, h);
   EXPECT_TRUE(m);
   clear_pmask(m);
   for (auto &xy : solid)
      set_pmask_pixel(m, xy.first, xy.second, 1);
   return m;
}

Bytes serialized(const PMASK *m)
{
   // Bytes inside the returned length that the writer skipped would still read 0xEE and fail the
   // comparison; 64 bytes exceeds the largest case here, 14.
   Bytes out(64, 0xEE);
   int n = serialize_pmask(out.data(), (int)out.size(), m);
   EXPECT_GT(n, 0);
   // A failed write (-1) gives an empty vector rather than a negative resize.
   out.resize(n > 0 ? n : 0);
   return out;
}

TEST(PmaskSerialize, WritesLittleEndianRowsLowBitFirst)
{
   struct Case {
      PMASK *mask;
      Bytes bytes;
      const char *why;
   };
   std::vector<std::pair<int, int>> full33;
   for (int y = 0; y < 2; y++)
      for (int x = 0; x < 33; x++)
         full33.push_back({x, y});
   // For 9 x 2 each row takes two bytes: row 0 has pixel 8 as bit 0 of its second byte (0, 1), and
   // row 1 has pixels 0 and 3 as bits 0 and 3 of its first (9, 0). 300 is 0x12C, so that header
   // begins 0x2C, 1; both empty shapes are the header alone.
   const Case cases[] = {
      {mask_with(1, 1, {{0, 0}}), {1, 0, 1, 0, 1}, "one pixel"},
      {mask_with(9, 2, {{8, 0}, {0, 1}, {3, 1}}), {9, 0, 2, 0, 0, 1, 9, 0}, "two bytes a row"},
      {mask_with(33, 2, full33),
       {33, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1},
       "fifth byte holds pixel 32 only"},
      {mask_with(300, 0, {}), {0x2C, 1, 0, 0}, "no rows"},
      {mask_with(0, 3, {}), {0, 0, 3, 0}, "no bytes in a row"},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.bytes, serialized(c.mask)) << c.why;
      EXPECT_EQ((int)c.bytes.size(), get_serialized_pmask_size(c.mask->w, c.mask->h)) << c.why;
      destroy_pmask(c.mask);
   }
   // A width past 32767 and a negative height both give -1.
   EXPECT_EQ(-1, get_serialized_pmask_size(32768, 1));
   EXPECT_EQ(-1, get_serialized_pmask_size(1, -1));
}

TEST(PmaskSerialize, TooSmallABufferGetsNothing)
{
   PMASK *m = mask_with(9, 2, {{0, 0}});
   Bytes out(8, 0xEE);
   // 9 x 2 needs 4 + 2 x 2 = 8 bytes; one short is refused without writing, so no partial string
   // is left in the buffer.
   EXPECT_EQ(-1, serialize_pmask(out.data(), 7, m));
   EXPECT_EQ(Bytes(8, 0xEE), out);
   EXPECT_EQ(-1, serialize_pmask(out.data(), 8, NULL));
   EXPECT_EQ(8, serialize_pmask(out.data(), 8, m));
   destroy_pmask(m);
}

TEST(PmaskSerialize, RandomMasksReadBackToTheSameWords)
{
   srand(1);
   for (int trial = 0; trial < 500; trial++) {
      int w = rand() % 101, h = rand() % 41;
      PMASK *m = create_pmask(w, h);
      ASSERT_TRUE(m);
      clear_pmask(m);
      for (int y = 0; y < h; y++)
         for (int x = 0; x < w; x++)
            set_pmask_pixel(m, x, y, rand() & 1);
      Bytes out(4 + 41 * 13 + 8, 0);
      int size = serialize_pmask(out.data(), (int)out.size(), m);
      ASSERT_EQ(get_serialized_pmask_size(w, h), size);

      /* trailing bytes are not read */
      int consumed = 0;
      // Eight extra bytes are offered, yet consumed must equal the written size: the reader stops
      // at the end of its own string.
      PMASK *created = create_deserialize_pmask(out.data(), size + 8, &consumed);
      PMASK held;
      ASSERT_EQ(size, init_deserialize_pmask(out.data(), size, &held));
      ASSERT_TRUE(created);
      ASSERT_EQ(size, consumed);
      // Words per row are ceil(w / 32), e.g. 3 for w = 65. memcmp also covers the pad bits past
      // the width, which m has clear, so both readers must leave them clear too.
      size_t words = w && h ? (size_t)(((w - 1) >> 5) + 1) * h : 0;
      for (const PMASK *back : {(const PMASK *)created, (const PMASK *)&held}) {
         ASSERT_EQ(w, back->w);
         ASSERT_EQ(h, back->h);
         if (words) {
            ASSERT_EQ(0, memcmp(m->data, back->data, words * sizeof(uint32_t))) << w << "x" << h;
         }
      }
      destroy_pmask(created);
      deinit_pmask(&held);
      destroy_pmask(m);
   }
}

TEST(PmaskSerialize, MalformedStringsAreRefused)
{
   struct Case {
      Bytes bytes;
      int size;
      const char *why;
   };
   // Each string either declares a side past 32767 or is shorter than its header demands; 32767 x
   // 32767 would need 4 + 4096 x 32767 bytes, but only the header is given.
   const Case cases[] = {
      {{1, 0, 1}, 3, "shorter than the header"},
      {{9, 0, 2, 0, 1, 2, 3}, 7, "one byte short of 4 + 2 x 2"},
      {{0, 0x80, 1, 0, 0, 0, 0, 0}, 8, "width 32768"},
      {{0xFF, 0xFF, 0, 0}, 4, "width 65535, no rows"},
      {{1, 0, 0, 0x80, 0}, 5, "height 32768"},
      {{0xFF, 0x7F, 0xFF, 0x7F}, 4, "largest size, no rows given"},
      {{1, 0, 1, 0, 1}, -5, "negative size"},
      {{}, 0, "nothing"},
   };
   for (const Case &c : cases) {
      // held and consumed start at non-empty values so a refusal can be seen resetting them to 0 x
      // 0, NULL data and -1.
      PMASK held = {5, 5, NULL};
      int consumed = 99;
      EXPECT_EQ(-1, init_deserialize_pmask(c.bytes.data(), c.size, &held)) << c.why;
      EXPECT_EQ(0, held.w) << c.why;
      EXPECT_EQ(0, held.h) << c.why;
      EXPECT_EQ(nullptr, held.data) << c.why;
      EXPECT_EQ(nullptr, create_deserialize_pmask(c.bytes.data(), c.size, &consumed)) << c.why;
      EXPECT_EQ(-1, consumed) << c.why;
   }
   int consumed = 99;
   EXPECT_EQ(nullptr, create_deserialize_pmask(NULL, 100, &consumed));
   EXPECT_EQ(-1, consumed);
   // init refuses a NULL target mask, while create accepts a NULL consumed pointer and still
   // refuses NULL bytes.
   EXPECT_EQ(-1, init_deserialize_pmask("\1\0\1\0\1", 5, NULL));
   EXPECT_EQ(nullptr, create_deserialize_pmask(NULL, 100, NULL));
}

TEST(PmaskSerialize, BitsPastTheWidthAreDropped)
{
   /* 3 x 1 with the whole byte set, and 33 x 2 whose fifth bytes are all ones */
   const unsigned char narrow[] = {3, 0, 1, 0, 0xFF};
   const unsigned char wide[] = {33, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0x80, 0, 0, 0, 0xFE};
   PMASK held;
   ASSERT_EQ(5, init_deserialize_pmask(narrow, sizeof narrow, &held));
   // The 0xFF byte of a 3-wide row keeps only bits 0 to 2, giving word 7.
   EXPECT_EQ(7u, held.data[0]);
   EXPECT_EQ(3, pmask_count_solid_pixels(&held));

   int consumed;
   PMASK *m = create_deserialize_pmask(wide, sizeof wide, &consumed);
   ASSERT_TRUE(m);
   EXPECT_EQ(14, consumed);
   // Row 0's fifth byte 0xFF keeps only bit 0 (pixel 32); row 1's 0xFE has bit 0 clear, so its
   // second word is 0, while its first byte 0x80 is pixel 7.
   EXPECT_EQ(1u, *_get_pmask_word(m, 1, 0));
   EXPECT_EQ(0u, *_get_pmask_word(m, 1, 1));
   EXPECT_EQ(0x80u, *_get_pmask_word(m, 0, 1));

   /* kept, they would meet the pixels of a wider mask right of the width: the overlap
      test ANDs whole words */
   PMASK *beyond3 = mask_with(8, 1, {{5, 0}}), *beyond33 = mask_with(40, 2, {{34, 0}});
   EXPECT_EQ(0, _check_pmask_collision(&held, beyond3, 0, 0));
   EXPECT_EQ(0, _check_pmask_collision(m, beyond33, 0, 0));
   EXPECT_EQ(0, _check_pmask_collision(beyond33, m, 0, 0));
   // Writing the mask again shows only the kept bits: the fifth bytes become 1 and 0.
   Bytes again = serialized(m);
   EXPECT_EQ(Bytes({33, 0, 2, 0, 0, 0, 0, 0, 1, 0x80, 0, 0, 0, 0}), again);
   destroy_pmask(beyond3);
   destroy_pmask(beyond33);
   destroy_pmask(m);
   deinit_pmask(&held);
}

} // namespace
