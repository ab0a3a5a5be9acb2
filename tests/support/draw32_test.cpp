/* The fade against Allegro's own translucent black rectangle under the alpha blender: the
   oracle is drawn on a copy of the same bitmap and every byte must agree. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/draw32.h"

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
   std::string first_difference(void) { return first_pixel_difference(mine, allegros); }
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

namespace {

/* Sprites and circles on a 60 x 50 bitmap of random pixels against masked_blit and circle
   on a copy, at places on, across and beyond every edge, with and without a clip
   rectangle. */
class Shapes : public ::testing::Test {
 protected:
   BITMAP *mine = NULL, *allegros = NULL;

   void SetUp() override
   {
      start_headless_allegro();
      srand(2);
      mine = create_bitmap_ex(32, 60, 50);
      allegros = create_bitmap_ex(32, 60, 50);
   }
   void TearDown() override
   {
      destroy_bitmap(mine);
      destroy_bitmap(allegros);
   }
   static uint32_t random_word(void) { return (uint32_t)rand() << 16 ^ (uint32_t)rand(); }
   void fill_random(void)
   {
      clip_both(0, 0, 59, 49);
      for (int y = 0; y < 50; y++)
         for (int x = 0; x < 60; x++)
            ((uint32_t *)mine->line[y])[x] = random_word();
      blit(mine, allegros, 0, 0, 0, 0, 60, 50);
   }
   void clip_both(int x0, int y0, int x1, int y1)
   {
      set_clip_rect(mine, x0, y0, x1, y1);
      set_clip_rect(allegros, x0, y0, x1, y1);
   }
   int differences(void)
   {
      int n = 0;
      for (int y = 0; y < 50; y++)
         n += memcmp(mine->line[y], allegros->line[y], 60 * 4) != 0;
      return n;
   }
};

TEST_F(Shapes, MaskedSpritesEqualMaskedBlit)
{
   struct Size {
      int w, h;
   };
   const Size sizes[] = {{1, 1}, {3, 2}, {6, 6}, {8, 8}, {13, 7}, {24, 24}, {70, 3}};
   const int mask = MASK_COLOR_32;
   for (const Size &size : sizes) {
      BITMAP *sprite = create_bitmap_ex(32, size.w, size.h);
      /* a third mask colour; some pixels are the mask colour with alpha bits set, which
         Allegro draws: its test is on all 32 bits */
      for (int y = 0; y < size.h; y++)
         for (int x = 0; x < size.w; x++) {
            const int pick = rand() % 6;
            ((uint32_t *)sprite->line[y])[x] =
               pick < 2 ? (uint32_t)mask : pick == 2 ? 0xFF000000u | (uint32_t)mask : random_word();
         }
      for (int clipped = 0; clipped < 2; clipped++)
         for (int i = 0; i < 60; i++) {
            fill_random();
            if (clipped)
               clip_both(5, 7, 52, 41);
            const int x = rand() % (60 + 2 * size.w) - size.w - 3;
            const int y = rand() % (50 + 2 * size.h) - size.h - 3;
            draw_masked_sprite(mine, sprite, x, y);
            masked_blit(sprite, allegros, 0, 0, x, y, size.w, size.h);
            ASSERT_EQ(0, differences()) << size.w << "x" << size.h << " at " << x << "," << y << (clipped ? ", clipped" : "");
         }
      destroy_bitmap(sprite);
   }
}

TEST_F(Shapes, CirclesEqualAllegrosCircle)
{
   for (int radius : {0, 1, 2, 3, 5, 16, 17}) {
      for (int clipped = 0; clipped < 2; clipped++)
         for (int i = 0; i < 60; i++) {
            fill_random();
            if (clipped)
               clip_both(5, 7, 52, 41);
            const int x = rand() % 80 - 10, y = rand() % 70 - 10;
            const int colour = (int)random_word();
            draw_circle_outline(mine, x, y, radius, colour);
            circle(allegros, x, y, radius, colour);
            ASSERT_EQ(0, differences()) << "radius " << radius << " at " << x << "," << y;
         }
   }
}

TEST_F(Shapes, CircleInAnotherDrawingModeIsAllegros)
{
   fill_random();
   drawing_mode(DRAW_MODE_XOR, NULL, 0, 0);
   draw_circle_outline(mine, 30, 25, 2, 0x00FFFFFF);
   circle(allegros, 30, 25, 2, 0x00FFFFFF);
   drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
   EXPECT_EQ(0, differences());
}

} // namespace
