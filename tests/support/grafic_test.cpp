/* GoogleTest first: the OpenGL headers bring X11 macros (None, Bool) that clash with it */
#include <gtest/gtest.h>

#include "support/grafic.h"

#include "tests/testlib.h"

namespace {

// Headless Allegro at colour depth 32; TearDown sets 32 again because one test switches the
// default to 16.
class Bitmaps : public ::testing::Test {
 protected:
   void SetUp() override
   {
      start_headless_allegro();
      set_color_depth(32);
   }
   void TearDown() override
   {
      if (bmp)
         destroy_bitmap(bmp);
      set_color_depth(32);
   }
   /* A 3 x 2 32-bit bitmap holding `pixels` row by row. */
   void make(const unsigned (&pixels)[6])
   {
      bmp = create_bitmap_ex(32, 3, 2);
      ASSERT_TRUE(bmp != NULL);
      // Pixel i goes to x = i % 3, y = i / 3, so indexes 0 to 2 are the top row.
      for (int i = 0; i < 6; i++)
         putpixel(bmp, i % 3, i / 3, (int)pixels[i]);
   }
   void expect(const unsigned (&pixels)[6], const char *why)
   {
      for (int i = 0; i < 6; i++)
         EXPECT_EQ(pixels[i], (unsigned)getpixel(bmp, i % 3, i / 3)) << why << ": pixel " << i;
   }
   BITMAP *bmp = NULL;
};

/* 32-bit pixels are 0xAARRGGBB; the mask colour is magenta with alpha 0. */
TEST_F(Bitmaps, ForceAlphaMakesAPictureWithoutAlphaOpaque)
{
   const unsigned before[6] = {0x00FF00FF, 0x00123456, 0x00000000, 0x00FFFFFF, 0x00FF00FF, 0x00010203};
   const unsigned after[6] = {0xFFFF00FF, 0xFF123456, 0xFF000000, 0xFFFFFFFF, 0xFFFF00FF, 0xFF010203};

   make(before);
   // Checking the mask colour first shows that the mask-coloured pixels 0 and 4 are also given
   // alpha 0xFF.
   ASSERT_EQ((unsigned)0x00FF00FF, (unsigned)bitmap_mask_color(bmp));
   Force32BitBmpToAlpha(bmp);
   expect(after, "every pixel opaque, the mask-coloured ones too");
}

TEST_F(Bitmaps, ForceAlphaLeavesAPictureWithAlphaAlone)
{
   struct Case {
      unsigned pixels[6];
      const char *why;
   };
   // One nonzero alpha byte anywhere, even 0x01 in the last pixel, leaves all six pixels
   // unchanged.
   const Case cases[] = {
      {{0x00FF00FF, 0xFF102030, 0x00123456, 0x00000000, 0x00000000, 0x00000000}, "one opaque pixel"},
      {{0x00123456, 0x00123456, 0x00123456, 0x00123456, 0x00123456, 0x01000000}, "faint alpha in the last pixel"},
   };
   for (const Case &c : cases) {
      make(c.pixels);
      Force32BitBmpToAlpha(bmp);
      expect(c.pixels, c.why);
      // Freed and cleared for each case, so TearDown does not free it a second time.
      destroy_bitmap(bmp);
      bmp = NULL;
   }
}

TEST_F(Bitmaps, ForceAlphaIgnoresClippingAndTheCurrentDepth)
{
   const unsigned before[6] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF, 0x00000001};
   const unsigned after[6] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC, 0xFFDDEEFF, 0xFF000001};

   make(before);
   // A one-pixel clip rectangle: Allegro stores its right edge one past the last column, hence the
   // later check expects `cr` to be 2.
   set_clip_rect(bmp, 1, 1, 1, 1);
   // Changes the default depth so the call must go by the bitmap's own depth, not the current
   // setting.
   set_color_depth(16);
   Force32BitBmpToAlpha(bmp);
   set_color_depth(32);
   expect(after, "clipped to one pixel, colour depth 16");
   EXPECT_EQ(1, bmp->cl);
   EXPECT_EQ(2, bmp->cr) << "the clip rectangle is put back";
   EXPECT_NE(0, get_clip_state(bmp)) << "and clipping is on again";
}

TEST_F(Bitmaps, ForceAlphaSkipsNullAndOtherDepths)
{
   // NULL must be accepted and do nothing.
   Force32BitBmpToAlpha(NULL);

   BITMAP *b16 = create_bitmap_ex(16, 2, 1);
   ASSERT_TRUE(b16 != NULL);
   putpixel(b16, 0, 0, 0x1234);
   putpixel(b16, 1, 0, 0xF81F);
   // A 16-bit bitmap is left as it was, the 0xF81F pixel included.
   Force32BitBmpToAlpha(b16);
   EXPECT_EQ(0x1234, getpixel(b16, 0, 0));
   EXPECT_EQ(0xF81F, getpixel(b16, 1, 0));
   destroy_bitmap(b16);
}

TEST_F(Bitmaps, ForceColorReplacesEveryMatchingPixel)
{
   // Only exact 32-bit matches change: 0xFFFF00FF differs in alpha and 0x00FF00FE in blue, so both
   // stay.
   const unsigned before[6] = {0x00FF00FF, 0x00000000, 0x00FF00FF, 0xFFFF00FF, 0x00FF00FE, 0x00FF00FF};
   const unsigned after[6] = {0x00102030, 0x00000000, 0x00102030, 0xFFFF00FF, 0x00FF00FE, 0x00102030};

   make(before);
   // Clipped to pixel 0,0 only, yet pixels 2 and 5 outside it are replaced as well.
   set_clip_rect(bmp, 0, 0, 0, 0);
   force_color_to_be(bmp, 0x00FF00FF, 0x00102030);
   expect(after, "exact matches only, also outside the clip rectangle");

   // NULL must be accepted and do nothing.
   force_color_to_be(NULL, 0, 1);
}

} // namespace
