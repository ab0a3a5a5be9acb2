/*
 * Checks the bit-mask operations against a Picture that holds one byte per pixel. Each operation
 * is applied both to a mask loaded from a random picture and to the picture itself, then same()
 * compares them pixel by pixel and the solid-pixel counts must agree. Further tests pin down the
 * pad bits past the last column in whole-word operations, null and zero-width masks, and drawing
 * masks onto memory bitmaps of each colour depth, plain and stretched, with clipping.
 */
#include "collision/pmask.h"

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <allegro.h>
#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

/* A picture of 0/1 pixels: the per-pixel reference the mask operations are checked on. */
struct Picture {
   int w, h;
   std::vector<unsigned char> px;
   // Row-major: pixel (x, y) is px[y * w + x].
   unsigned char &at(int x, int y) { return px[(size_t)y * w + x]; }
};

Picture random_picture(int w, int h)
{
   // The width or height may be 0, which leaves px empty.
   Picture p{w, h, std::vector<unsigned char>((size_t)w * h)};
   for (unsigned char &v : p.px)
      v = rand() & 1;
   return p;
}

// Loads the picture at offset 0, 0 through a callback that reads Picture::at, so the mask and the
// picture start out alike.
PMASK *mask_of(Picture &p)
{
   PMASK *m = create_pmask(p.w, p.h);
   EXPECT_TRUE(m);
   pmask_load_func(
       m, 0, 0, &p, 0, [](void *s, int x, int y) { return (int)((Picture *)s)->at(x, y); });
   return m;
}

/* Every pixel as in the picture, and the pad bits of the last column 0. */
::testing::AssertionResult same(const PMASK *m, Picture &p)
{
   if (m->w != p.w || m->h != p.h)
      return ::testing::AssertionFailure() << "size " << m->w << "x" << m->h;
   for (int y = 0; y < p.h; y++) {
      for (int x = 0; x < p.w; x++)
         if (_get_pmask_pixel(m, x, y) != p.at(x, y))
            return ::testing::AssertionFailure() << "pixel " << x << "," << y;
      // The last column lies in word (w - 1) >> 5 at bit (w - 1) % 32, and shifting past that bit
      // leaves only the pad bits, which must be 0. For example, with w = 33 it is word 1, bit 0,
      // so bits 1 to 31 are checked. The shift is split in two so that bit 31 never needs a shift
      // by 32.
      if (p.w && (*_get_pmask_word(m, (p.w - 1) >> 5, y) >> (p.w - 1) % 32 >> 1))
         return ::testing::AssertionFailure() << "pad bits in row " << y;
   }
   return ::testing::AssertionSuccess();
}

void combine_reference(Picture &d, Picture &s, int x, int y, int andnot)
{
   // Reads from a copy, so when d and s are the same picture the source stays as it was before the
   // operation.
   Picture original = s;
   // Source pixel (i - x, j - y) lands on (i, j); destination pixels outside the source are kept.
   for (int j = 0; j < d.h; j++)
      for (int i = 0; i < d.w; i++)
         if (i - x >= 0 && i - x < s.w && j - y >= 0 && j - y < s.h)
            d.at(i, j) = andnot ? d.at(i, j) && !original.at(i - x, j - y)
                                : d.at(i, j) || original.at(i - x, j - y);
}

TEST(PmaskOps, AgreeWithPerPixelReference)
{
   /* each operation runs on a random picture (and a random source at a random offset); the
      mask must end up like the picture worked on pixel by pixel */
   struct Op {
      const char *name;
      std::function<void(PMASK *, PMASK *, int, int)> on_mask;
      std::function<void(Picture &, Picture &, int, int)> on_picture;
   };
   // fill -3 is expected to set every pixel, the same as fill 1.
   const Op ops[] = {
      {"clear", [](PMASK *m, PMASK *, int, int) { clear_pmask(m); },
       [](Picture &p, Picture &, int, int) { std::fill(p.px.begin(), p.px.end(), 0); }},
      {"fill 0", [](PMASK *m, PMASK *, int, int) { fill_pmask(m, 0); },
       [](Picture &p, Picture &, int, int) { std::fill(p.px.begin(), p.px.end(), 0); }},
      {"fill -3", [](PMASK *m, PMASK *, int, int) { fill_pmask(m, -3); },
       [](Picture &p, Picture &, int, int) { std::fill(p.px.begin(), p.px.end(), 1); }},
      {"not", [](PMASK *m, PMASK *, int, int) { pmask_operation_not(m); },
       [](Picture &p, Picture &, int, int) {
          for (unsigned char &v : p.px)
             v = !v;
       }},
      {"or", [](PMASK *m, PMASK *s, int x, int y) { pmask_operation_or(m, s, x, y); },
       [](Picture &p, Picture &s, int x, int y) { combine_reference(p, s, x, y, 0); }},
      {"andnot", [](PMASK *m, PMASK *s, int x, int y) { pmask_operation_andnot(m, s, x, y); },
       [](Picture &p, Picture &s, int x, int y) { combine_reference(p, s, x, y, 1); }},
      {"or itself", [](PMASK *m, PMASK *, int x, int y) { pmask_operation_or(m, m, x, y); },
       [](Picture &p, Picture &, int x, int y) { combine_reference(p, p, x, y, 0); }},
      {"andnot itself",
       [](PMASK *m, PMASK *, int x, int y) { pmask_operation_andnot(m, m, x, y); },
       [](Picture &p, Picture &, int x, int y) { combine_reference(p, p, x, y, 1); }},
   };
   srand(1);
   for (const Op &op : ops)
      for (int trial = 0; trial < 200; trial++) {
         // Sizes include zero width and zero height; the source is at least 1 by 1.
         int w = rand() % 100, h = rand() % 20;
         Picture p = random_picture(w, h), s = random_picture(1 + rand() % 80, 1 + rand() % 20);
         // Offsets reach 5 past either side. For example, with w 10 and a source 4 wide, rand() %
         // 24 - 9 gives -9 to 14, from wholly left of the mask to wholly right of it.
         int x = rand() % (w + s.w + 10) - s.w - 5, y = rand() % (h + s.h + 10) - s.h - 5;
         PMASK *m = mask_of(p), *sm = mask_of(s);
         op.on_mask(m, sm, x, y);
         op.on_picture(p, s, x, y);
         ASSERT_TRUE(same(m, p)) << op.name << " on " << w << "x" << h << ", source " << s.w
                                 << "x" << s.h << " at " << x << "," << y;
         int count = 0;
         for (unsigned char v : p.px)
            count += v;
         ASSERT_EQ(count, pmask_count_solid_pixels(m)) << op.name;
         destroy_pmask(m);
         destroy_pmask(sm);
      }
}

TEST(PmaskOps, WholeWordOperationsKeepPadBitsClear)
{
   PMASK *m = create_pmask(33, 2), *m32 = create_pmask(32, 2);
   fill_pmask(m, 1);
   fill_pmask(m32, 1);
   // With 33 columns, word 0 of each row is full and word 1 holds only column 32, in bit 0, giving
   // 33 * 2 = 66 solid pixels.
   EXPECT_EQ(0xFFFFFFFFu, *_get_pmask_word(m, 0, 1));
   EXPECT_EQ(1u, *_get_pmask_word(m, 1, 0));
   EXPECT_EQ(1u, *_get_pmask_word(m, 1, 1));
   EXPECT_EQ(0xFFFFFFFFu, *_get_pmask_word(m32, 0, 1));
   EXPECT_EQ(66, pmask_count_solid_pixels(m));
   EXPECT_EQ(64, pmask_count_solid_pixels(m32));
   // not flips only real pixels: word 1 drops to 0 rather than picking up pad bits.
   pmask_operation_not(m);
   EXPECT_EQ(0u, *_get_pmask_word(m, 1, 1));
   EXPECT_EQ(0, pmask_count_solid_pixels(m));
   destroy_pmask(m);
   destroy_pmask(m32);

   PMASK *clear40 = create_pmask(40, 3);
   clear_pmask(clear40);
   // With 40 columns there are 40 * 3 = 120 pixels, and word 1 holds columns 32 to 39 in its low 8
   // bits, which reads 0xFF.
   pmask_operation_not(clear40);
   EXPECT_EQ(120, pmask_count_solid_pixels(clear40));
   EXPECT_EQ(0xFFu, *_get_pmask_word(clear40, 1, 2));
   destroy_pmask(clear40);

   /* empty and null masks are left alone and count 0 */
   PMASK *empty = create_pmask(0, 5);
   fill_pmask(empty, 1);
   pmask_operation_not(empty);
   pmask_operation_or(empty, empty, 0, 0);
   EXPECT_EQ(0, pmask_count_solid_pixels(empty));
   EXPECT_EQ(0, pmask_count_solid_pixels(NULL));
   clear_pmask(NULL);
   pmask_operation_or(NULL, empty, 0, 0);
   destroy_pmask(empty);
}

class PmaskDraw : public testing::Test {
protected:
   // Every drawing test starts Allegro through the test library's helper before it creates any
   // bitmap.
   void SetUp() override { start_headless_allegro(); }
};

/* Rows of '#' (drawn) and '.' (background 5) read back from a bitmap. */
std::string picture_of(BITMAP *bmp, int colour)
{
   std::string s;
   for (int y = 0; y < bmp->h; y++) {
      for (int x = 0; x < bmp->w; x++) {
         int c = getpixel(bmp, x, y);
         // '?' flags a pixel that is neither the drawn colour nor the background, such as a colour
         // cut wrongly for the depth.
         s += c == colour ? '#' : c == 5 ? '.' : '?';
      }
      s += '\n';
   }
   return s;
}

PMASK *mask_from_rows(const std::vector<std::string> &rows)
{
   // The width is taken from the first row.
   PMASK *m = create_pmask((int)rows[0].size(), (int)rows.size());
   clear_pmask(m);
   for (size_t y = 0; y < rows.size(); y++)
      for (size_t x = 0; x < rows[y].size(); x++)
         set_pmask_pixel(m, (int)x, (int)y, rows[y][x] == '#');
   return m;
}

TEST_F(PmaskDraw, DrawsSolidPixelsClippedToTheWholeBitmap)
{
   PMASK *m = mask_from_rows({"#..#.#", ".##..#"});
   struct Case {
      int x, y;
      const char *want;
      const char *why;
   };
   // For example, at -3, 1 the mask's columns 3 to 5 ("#.#" and "..#") land at columns 0 to 2 of
   // rows 1 and 2.
   const Case cases[] = {
      {-3, 1, "......\n#.#...\n..#...\n", "from the mask's fourth column at column 0"},
      {2, -1, "...##.\n......\n......\n", "from the mask's second row"},
      {3, 2, "......\n......\n...#..\n", "cut at the right and bottom edges"},
      {6, 0, "......\n......\n......\n", "x at the bitmap's width"},
      {0, 3, "......\n......\n......\n", "y at the bitmap's height"},
      {-6, 0, "......\n......\n......\n", "wholly to the left"},
   };
   const int depths[] = {8, 15, 16, 24, 32};
   for (int depth : depths)
      for (const Case &c : cases) {
         BITMAP *bmp = create_bitmap_ex(depth, 6, 3);
         clear_to_color(bmp, 5);
         // Each depth gets a colour that fits its pixel size, so the colour reads back unchanged.
         int colour = depth == 8 ? 200 : depth == 15 ? 0x7C1F : depth == 16 ? 0xF81F : 0x123456;
         draw_allegro_pmask(m, bmp, c.x, c.y, colour);
         EXPECT_EQ(c.want, picture_of(bmp, colour)) << c.why << ", depth " << depth;
         destroy_bitmap(bmp);
      }
   /* the clipping rectangle does not limit it, and the colour is cut to the pixel size */
   BITMAP *bmp = create_bitmap_ex(8, 6, 3);
   clear_to_color(bmp, 5);
   // The clip rectangle shrinks to one pixel, yet the whole mask is drawn; 0x1C8 drawn in 8 bits
   // reads back as 0xC8.
   set_clip_rect(bmp, 0, 0, 0, 0);
   draw_allegro_pmask(m, bmp, 0, 0, 0x1C8);
   EXPECT_EQ("#..#.#\n.##..#\n......\n", picture_of(bmp, 0xC8));
   // A null mask or a null bitmap draws nothing.
   draw_allegro_pmask(NULL, bmp, 0, 0, 1);
   draw_allegro_pmask(m, NULL, 0, 0, 1);
   destroy_bitmap(bmp);
   destroy_pmask(m);
}

TEST_F(PmaskDraw, StretchRepeatsOrSkipsMaskPixels)
{
   PMASK *m = mask_from_rows({"#..##....#", "......#..."});
   struct Case {
      // tw and th give the stretched target size; bw and bh give the bitmap size.
      int x, y, tw, th, bw, bh;
      const char *want;
      const char *why;
   };
   // For example, 5 columns wide from 10 takes mask columns 0, 2, 4, 6 and 8, giving "#.#.." in
   // row 0, and row 1's '#' at column 6 lands at 3. At -4, -1 at double size, bitmap column 0 is
   // target column 4, which is mask column 2, and bitmap row 0 is target row 1, which is mask row
   // 0.
   const Case cases[] = {
      {0, 0, 20, 2, 20, 2, "##....####........##\n............##......\n", "each column twice"},
      {0, 0, 5, 2, 5, 2, "#.#..\n...#.\n", "every second column"},
      {0, 0, 10, 4, 10, 4, "#..##....#\n#..##....#\n......#...\n......#...\n",
       "each row twice"},
      {-4, -1, 20, 4, 8, 2, "..####..\n........\n", "clipped left and top"},
      {15, 1, 20, 2, 20, 2, "....................\n...............##...\n", "clipped right"},
      {0, 0, 0, 2, 4, 2, "....\n....\n", "zero width"},
      {0, 0, 4, -1, 4, 2, "....\n....\n", "negative height"},
   };
   const int depths[] = {8, 16, 24, 32};
   for (int depth : depths)
      for (const Case &c : cases) {
         BITMAP *bmp = create_bitmap_ex(depth, c.bw, c.bh);
         clear_to_color(bmp, 5);
         int colour = depth == 8 ? 200 : depth == 16 ? 0xF81F : 0x123456;
         draw_allegro_pmask_stretch(m, bmp, c.x, c.y, c.tw, c.th, colour);
         EXPECT_EQ(c.want, picture_of(bmp, colour)) << c.why << ", depth " << depth;
         destroy_bitmap(bmp);
      }
   destroy_pmask(m);
}

} // namespace
