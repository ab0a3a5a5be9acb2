/* The fade against Allegro's own translucent black rectangle under the alpha blender: the
   oracle is drawn on a copy of the same bitmap and every byte must agree. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/fade.h"

#include "tests/testlib.h"

namespace {

class Fade : public ::testing::Test {
 protected:
   void SetUp() override
   {
      start_headless_allegro();
      srand(1);
   }
   void TearDown() override
   {
      if (mine)
         destroy_bitmap(mine);
      if (allegros)
         destroy_bitmap(allegros);
   }
   /* Two equal w x h 32-bit bitmaps: `mine` for fade_bitmap, `allegros` for the oracle. */
   void make(int w, int h)
   {
      mine = create_bitmap_ex(32, w, h);
      allegros = create_bitmap_ex(32, w, h);
      ASSERT_TRUE(mine && allegros);
   }
   void fill_random(void)
   {
      for (int y = 0; y < mine->h; y++)
         for (int x = 0; x < mine->w; x++)
            ((uint32_t *)mine->line[y])[x] = (uint32_t)rand() << 16 ^ (uint32_t)rand();
      blit(mine, allegros, 0, 0, 0, 0, mine->w, mine->h);
   }
   void fade_both(int alpha)
   {
      fade_bitmap(mine, alpha);
      drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
      set_alpha_blender();
      rectfill(allegros, 0, 0, allegros->w, allegros->h, makeacol(0, 0, 0, alpha));
      drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
   }
   /* The first pixel that differs, as "x,y: mine vs Allegro's", or "" when none. */
   std::string first_difference(void)
   {
      for (int y = 0; y < mine->h; y++)
         for (int x = 0; x < mine->w; x++) {
            const uint32_t a = ((uint32_t *)mine->line[y])[x], b = ((uint32_t *)allegros->line[y])[x];
            if (a != b) {
               char text[80];
               snprintf(text, sizeof text, "%d,%d: %08x vs %08x", x, y, a, b);
               return text;
            }
         }
      return "";
   }
   BITMAP *mine = NULL, *allegros = NULL;
};

TEST_F(Fade, RandomBuffersOfOddSizesAtEveryKindOfAlpha)
{
   struct Case {
      int w, h;
      const char *why;
   };
   const Case sizes[] = {{1, 1, "one pixel"}, {3, 5, "odd width"}, {7, 2, "shorter than a vector"},
                         {17, 3, "a vector and a tail"}, {801, 9, "the game's width and one"}, {800, 600, "the game's buffer"}};
   const int alphas[] = {0, 1, 2, 19, 20, 21, 127, 128, 254, 255};
   for (const Case &c : sizes) {
      make(c.w, c.h);
      for (int alpha : alphas) {
         fill_random();
         fade_both(alpha);
         EXPECT_EQ("", first_difference()) << c.why << ", alpha " << alpha;
      }
      TearDown();
      mine = allegros = NULL;
   }
}

TEST_F(Fade, EveryRedAndGreenPairAtEveryAlpha)
{
   /* red and green share a borrow in the blender, so all their pairs, with blue and the
      alpha byte at their extremes */
   make(1024, 256);
   for (int alpha = 0; alpha < 256; alpha++) {
      for (int y = 0; y < 256; y++)
         for (int x = 0; x < 1024; x++) {
            const uint32_t blue = x & 1 ? 0xFF : 0, top = x & 2 ? 0xFF000000u : 0;
            ((uint32_t *)mine->line[y])[x] = top | (uint32_t)y << 16 | (uint32_t)(x >> 2) << 8 | blue;
         }
      blit(mine, allegros, 0, 0, 0, 0, mine->w, mine->h);
      fade_both(alpha);
      ASSERT_EQ("", first_difference()) << "alpha " << alpha;
   }
}

TEST_F(Fade, RepeatedFadesStayEqual)
{
   make(64, 64);
   fill_random();
   for (int i = 0; i < 200; i++)
      fade_both(20);
   EXPECT_EQ("", first_difference());
   EXPECT_EQ(0u, ((uint32_t *)mine->line[10])[10]) << "200 fades of alpha 20 reach black";
}

TEST_F(Fade, OnlyTheClipRectangleAndOutOfRangeAlpha)
{
   struct Case {
      int alpha_given, alpha_meant;
      const char *why;
   };
   const Case cases[] = {{-5, 0, "below 0"}, {300, 255, "above 255"}, {20, 20, "in range"}};
   make(40, 30);
   for (const Case &c : cases) {
      set_clip_rect(mine, 0, 0, 39, 29);
      set_clip_rect(allegros, 0, 0, 39, 29);
      fill_random();
      set_clip_rect(mine, 3, 4, 36, 20);
      set_clip_rect(allegros, 3, 4, 36, 20);
      fade_bitmap(mine, c.alpha_given);
      drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
      set_alpha_blender();
      rectfill(allegros, 0, 0, 40, 30, makeacol(0, 0, 0, c.alpha_meant));
      drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
      EXPECT_EQ("", first_difference()) << c.why;
   }
}

} // namespace
