/*
 * Checks 1-bit pixel masks against a plain picture model: Picture holds 0/1 pixels, make_mask
 * loads one into a PMASK through pmask_load_func with picture_pixel as reader, and
 * reference_contact recomputes a collision pixel by pixel. The absolute, relative, boolean and
 * point-returning collision calls must agree with that reference on random pairs and on
 * hand-picked word-edge cases, in both argument orders. Further tests pin size limits, pad bits
 * past the width, copying, bounds-checked pixel access, both pixel loaders and the Allegro bitmap
 * loader at each colour depth.
 */
#include "collision/pmask.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include <allegro.h>
#include <gtest/gtest.h>

#include "tests/testlib.h"

namespace {

/* A picture of 0/1 pixels, kept apart from the mask so the reference never reads words. */
struct Picture {
   int w, h;
   std::vector<unsigned char> px;
   // Row-major with no bounds check: pixel (x, y) is px[y * w + x], so callers must stay inside w
   // x h.
   int at(int x, int y) const { return px[(size_t)y * w + x]; }
};

Picture blank(int w, int h)
{
   return Picture{w, h, std::vector<unsigned char>((size_t)w * h, 0)};
}

Picture random_picture(int w, int h, int percent)
{
   Picture p = blank(w, h);
   for (unsigned char &v : p.px)
      v = rand() % 100 < percent;
   return p;
}

// Reader for pmask_load_func; make_mask passes 0 as the transparent value, so pixels of value 1
// become solid.
int picture_pixel(void *surface, int x, int y)
{
   return static_cast<Picture *>(surface)->at(x, y);
}

// Lets unique_ptr free masks with destroy_pmask, so a failed ASSERT that leaves a test early still
// releases them.
struct MaskDeleter {
   void operator()(PMASK *m) const { destroy_pmask(m); }
};
typedef std::unique_ptr<PMASK, MaskDeleter> Mask;

Mask make_mask(Picture &p)
{
   Mask m(create_pmask(p.w, p.h));
   EXPECT_TRUE(m);
   pmask_load_func(m.get(), 0, 0, &p, 0, picture_pixel);
   return m;
}

/* The contact rule, pixel by pixel in the common space: the overlap is cut at every x that
   is a multiple of 32 from either mask's left edge; bands left to right, rows bottom-up,
   leftmost shared pixel of the first row that has one. */
int reference_contact(const Picture &p1, const Picture &p2, int x1, int y1, int x2, int y2,
                      int point[2])
{
   int left = std::max(x1, x2), right = std::min(x1 + p1.w, x2 + p2.w);
   int top = std::max(y1, y2), bottom = std::min(y1 + p1.h, y2 + p2.h);

   for (int band = left; band < right;) {
      int end = band + 1;
      // The band grows until a column that starts a 32-pixel word of either mask; masks at x 0 and
      // 20 overlapping over 20..63 give bands 20..31, 32..51 and 52..63.
      while (end < right && (end - x1) % 32 != 0 && (end - x2) % 32 != 0)
         end++;
      // Within a band, rows run from the bottom of the overlap up and pixels left to right, so the
      // first hit is the lowest row holding a shared pixel in the leftmost band that has any.
      for (int y = bottom - 1; y >= top; y--)
         for (int x = band; x < end; x++)
            if (p1.at(x - x1, y - y1) && p2.at(x - x2, y - y2)) {
               point[0] = x;
               point[1] = y;
               return 1;
            }
      band = end;
   }
   return 0;
}

TEST(Pmask, MatchesPerPixelReferenceOnRandomPairs)
{
   srand(1);
   int hits = 0, swapped_hits = 0;
   for (int trial = 0; trial < 6000; trial++) {
      int w1 = 1 + rand() % 100, h1 = 1 + rand() % 80;
      int w2 = 1 + rand() % 100, h2 = 1 + rand() % 80;
      /* sparse masks push the contact deep into the scan; dense ones find it at once */
      int percent = trial % 3 == 0 ? 30 : 1 + rand() % 4;
      Picture p1 = random_picture(w1, h1, percent), p2 = random_picture(w2, h2, percent);
      Mask m1 = make_mask(p1), m2 = make_mask(p2);
      int x1 = rand() % 200 - 100, y1 = rand() % 200 - 100;
      // Every fifth trial shifts the second mask by a multiple of 32 (-96 to 96) so the words of
      // both masks line up; otherwise dx runs from w2 + 2 left to w1 + 1 right, a gap of one or
      // two pixels at either end, so most pairs overlap and some only come near.
      int dx = trial % 5 == 0 ? 32 * (rand() % 7 - 3) : rand() % (w1 + w2 + 4) - w2 - 2;
      int dy = rand() % (h1 + h2 + 4) - h2 - 2;
      int x2 = x1 + dx, y2 = y1 + dy;
      // -7 marks a point no call has written.
      int want[2] = {-7, -7}, got[2] = {-7, -7}, back[2] = {-7, -7}, rel[2] = {-7, -7};

      int hit = reference_contact(p1, p2, x1, y1, x2, y2, want);
      SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << w1 << "x" << h1
                                      << " at " << x1 << "," << y1 << " and " << w2 << "x"
                                      << h2 << " at " << x2 << "," << y2);
      ASSERT_EQ(hit, check_pmask_collision_position(m1.get(), m2.get(), x1, y1, x2, y2, got));
      // The swapped call must give the same absolute point: the bands are cut at both masks' word
      // edges and the rows are scanned the same way, whichever mask comes first.
      ASSERT_EQ(hit, check_pmask_collision_position(m2.get(), m1.get(), x2, y2, x1, y1, back));
      ASSERT_EQ(hit, check_pmask_collision(m1.get(), m2.get(), x1, y1, x2, y2));
      // The relative forms take the second mask's offset from the first, so swapping the masks
      // negates dx and dy, and the relative point is measured from m1's corner, hence want - x1.
      ASSERT_EQ(hit, _check_pmask_collision(m2.get(), m1.get(), -dx, -dy));
      ASSERT_EQ(hit, _check_pmask_collision_position(m1.get(), m2.get(), dx, dy, rel));
      if (hit) {
         ASSERT_EQ(want[0], got[0]);
         ASSERT_EQ(want[1], got[1]);
         ASSERT_EQ(want[0], back[0]);
         ASSERT_EQ(want[1], back[1]);
         ASSERT_EQ(want[0] - x1, rel[0]);
         ASSERT_EQ(want[1] - y1, rel[1]);
         hits++;
         swapped_hits += dx < 0;
      } else {
         ASSERT_EQ(-7, got[0]); /* a miss leaves the result alone */
         ASSERT_EQ(-7, back[1]);
      }
   }
   /* the mix has to exercise both answers and both orders */
   EXPECT_GT(hits, 1000);
   EXPECT_GT(swapped_hits, 300);
}

Picture picture_with(int w, int h, std::vector<std::pair<int, int>> solid)
{
   Picture p = blank(w, h);
   for (auto &xy : solid)
      p.px[(size_t)xy.second * w + xy.first] = 1;
   return p;
}

Picture solid_picture(int w, int h)
{
   Picture p = blank(w, h);
   std::fill(p.px.begin(), p.px.end(), 1);
   return p;
}

TEST(Pmask, ContactPointFollowsBandsThenBottomRow)
{
   struct Case {
      Picture p1, p2;
      int x2, y2, hit, cx, cy;
      const char *why;
   };
   // In "an earlier band beats a lower row", pixel 10 lies in band 0..31 and pixel 40 in band
   // 32..63, so (10, 0) wins. In "bands cut at 20, 32 and 52", the second mask's pixels land at x
   // 25, 21 and 33; band 20..31 holds 25 in row 0 and 21 in row 1, and the lower row gives (21,
   // 1).
   const Case cases[] = {
      {picture_with(40, 3, {{39, 0}}), picture_with(40, 3, {{0, 0}}), 39, 0, 1, 39, 0,
       "last pixel of one, first of the other"},
      {picture_with(40, 3, {{39, 0}}), picture_with(40, 3, {{0, 0}}), 40, 0, 0, 0, 0,
       "only touching edges"},
      {solid_picture(8, 4), solid_picture(8, 4), 0, 2, 1, 0, 3, "bottom overlap row first"},
      {picture_with(64, 2, {{10, 0}, {40, 1}}), solid_picture(64, 2), 0, 0, 1, 10, 0,
       "an earlier band beats a lower row"},
      {solid_picture(64, 2), picture_with(64, 2, {{5, 0}, {1, 1}, {13, 1}}), 20, 0, 1, 21, 1,
       "bands cut at 20, 32 and 52"},
      {solid_picture(33, 1), picture_with(33, 1, {{0, 0}}), 32, 0, 1, 32, 0,
       "the one pixel of a last column"},
      {solid_picture(32, 1), solid_picture(5, 1), 32, 0, 0, 0, 0, "just past a word edge"},
      {solid_picture(5, 5), solid_picture(5, 5), -4, -4, 1, 0, 0, "one corner pixel"},
   };
   for (const Case &c : cases) {
      Picture p1 = c.p1, p2 = c.p2;
      Mask m1 = make_mask(p1), m2 = make_mask(p2);
      // Order 1 swaps both the masks and their places, and the expected point stays the same.
      for (int order = 0; order < 2; order++) {
         int point[2] = {-7, -7};
         int hit = order == 0
                       ? check_pmask_collision_position(m1.get(), m2.get(), 0, 0, c.x2, c.y2, point)
                       : check_pmask_collision_position(m2.get(), m1.get(), c.x2, c.y2, 0, 0, point);
         EXPECT_EQ(c.hit, hit) << c.why << ", order " << order;
         EXPECT_EQ(c.hit ? c.cx : -7, point[0]) << c.why << ", order " << order;
         EXPECT_EQ(c.hit ? c.cy : -7, point[1]) << c.why << ", order " << order;
      }
   }
}

TEST(Pmask, TallMasksFindTheLowestContactRow)
{
   /* 100 rows: the scan tests blocks of rows from the bottom up (the top one overlapping the
      one below), so put contacts around block edges */
   const int rows[] = {0, 1, 3, 4, 7, 8, 31, 32, 35, 36, 47, 67, 68, 83, 99};
   for (int r : rows) {
      // (60, r / 2) is never below (50, r); at r = 0 they share row 0, where x 150 is further
      // left.
      Picture a = picture_with(70, 100, {{3, 2}, {60, r / 2}, {50, r}}), b = solid_picture(70, 100);
      Mask ma = make_mask(a), mb = make_mask(b);
      int point[2] = {-1, -1};
      EXPECT_EQ(1, check_pmask_collision_position(ma.get(), mb.get(), 100, 200, 107, 200, point));
      /* with b 7 to the right the band cuts are at 107, 132, 139, 164: (50, r) and (60, r / 2)
         are in the third band, the lower row wins; (3, 2) lies outside b */
      EXPECT_EQ(150, point[0]) << r;
      EXPECT_EQ(200 + r, point[1]) << r;
   }
}

TEST(Pmask, NullEmptyAndFarApartMasksNeverCollide)
{
   Picture p = solid_picture(10, 10);
   Mask m = make_mask(p);
   Mask empty_w(create_pmask(0, 10)), empty_h(create_pmask(10, 0));
   ASSERT_TRUE(empty_w && empty_h);
   int point[2] = {5, 5};
   // A NULL mask on either side gives 0 without writing the point, which still holds 5 further
   // down.
   EXPECT_EQ(0, check_pmask_collision_position(m.get(), NULL, 0, 0, 0, 0, point));
   EXPECT_EQ(0, check_pmask_collision_position(NULL, m.get(), 0, 0, 0, 0, point));
   EXPECT_EQ(0, check_pmask_collision_position(m.get(), empty_w.get(), 0, 0, 0, 0, point));
   EXPECT_EQ(0, check_pmask_collision_position(empty_h.get(), m.get(), 0, 0, 0, 0, point));
   // Offsets of 10 in x or -10 in y only make the edges touch, with no shared pixel.
   EXPECT_EQ(0, check_pmask_collision(m.get(), m.get(), 0, 0, 10, 0));
   EXPECT_EQ(0, check_pmask_collision(m.get(), m.get(), 0, 0, 0, -10));
   // Positions 4e9 apart, and INT_MAX against INT_MIN, whose difference lies outside int, must
   // still report no contact.
   EXPECT_EQ(0, check_pmask_collision(m.get(), m.get(), -2000000000, 0, 2000000000, 0));
   EXPECT_EQ(0, check_pmask_collision(m.get(), m.get(), 2147483647, 0, -2147483647 - 1, 0));
   EXPECT_EQ(5, point[0]);
   // A NULL point is allowed on a hit; 10 x 10 masks offset by (9, 9) share only the corner pixel.
   EXPECT_EQ(1, check_pmask_collision_position(m.get(), m.get(), 0, 0, 9, 9, NULL));
}

TEST(Pmask, BsfGivesTheLowestSetBit)
{
   const struct {
      uint32_t value;
      int index;
   } cases[] = {{0, -1}, {1, 0}, {12, 2}, {0x10000, 16}, {0x80000000u, 31}, {0xFFFFFFFFu, 0}};
   for (auto &c : cases)
      EXPECT_EQ(c.index, bsf(c.value)) << c.value;
}

TEST(Pmask, SizeLimits)
{
   const struct {
      int w, h, ok;
      const char *why;
   } cases[] = {{32768, 1, 0, "too wide for int16"}, {1, 32768, 0, "too tall"},
                {-1, 4, 0, "negative width"},       {4, -1, 0, "negative height"},
                {32767, 1, 1, "widest"},            {1, 32767, 1, "tallest"},
                {0, 7, 1, "no columns"},            {0, 0, 1, "nothing at all"}};
   // Each side may be 0..32767. For 32768 or a negative size, create_pmask returns NULL and
   // init_pmask leaves a 0 x 0 mask; data is allocated only when both sides are nonzero.
   for (auto &c : cases) {
      Mask m(create_pmask(c.w, c.h));
      EXPECT_EQ(c.ok, m != nullptr) << c.why;
      if (m) {
         EXPECT_EQ(c.w, m->w) << c.why;
         EXPECT_EQ(c.h, m->h) << c.why;
      }
      // held starts as 3 x 3 so a refusal visibly resets it.
      PMASK held = {3, 3, NULL};
      init_pmask(&held, c.w, c.h);
      EXPECT_EQ(c.ok ? c.w : 0, held.w) << c.why;
      EXPECT_EQ(c.ok ? c.h : 0, held.h) << c.why;
      EXPECT_EQ(c.ok && c.w && c.h, held.data != NULL) << c.why;
      deinit_pmask(&held);
      EXPECT_EQ(0, held.w);
      EXPECT_EQ(nullptr, held.data);
   }
   /* the widest mask's last column holds pixels 32736..32766; pixel 32767 would be a pad bit */
   Mask wide(create_pmask(32767, 1));
   ASSERT_TRUE(wide);
   fill_pmask(wide.get(), 1);
   EXPECT_EQ(0x7FFFFFFFu, *_get_pmask_word(wide.get(), 1023, 0));
   // Each NULL call below must simply return.
   destroy_pmask(NULL);
   init_allegro_pmask(NULL, NULL);
   pmask_load_func(NULL, 0, 0, NULL, 0, picture_pixel);
   pmask_load_pixels(NULL, "", 1, 1, 0);
}

TEST(Pmask, PadBitsOfA33PixelMaskStayClear)
{
   Picture p = solid_picture(33, 3);
   Mask m = make_mask(p);
   for (int y = 0; y < 3; y++) {
      EXPECT_EQ(0xFFFFFFFFu, *_get_pmask_word(m.get(), 0, y));
      EXPECT_EQ(1u, *_get_pmask_word(m.get(), 1, y));
   }
   /* a mask 33 wide at x = -1 reaches x = 31 only: no contact with something at 32 */
   Picture q = solid_picture(8, 3);
   Mask n = make_mask(q);
   EXPECT_EQ(0, check_pmask_collision(m.get(), n.get(), -1, 0, 32, 0));
   EXPECT_EQ(1, check_pmask_collision(m.get(), n.get(), -1, 0, 31, 0));
}

TEST(Pmask, CopyHasItsOwnWords)
{
   Picture p = picture_with(40, 2, {{0, 0}, {39, 1}});
   Mask m = make_mask(p);
   Mask copy(create_copy_pmask(m.get()));
   ASSERT_TRUE(copy);
   EXPECT_EQ(40, copy->w);
   EXPECT_EQ(2, copy->h);
   // Pixel 39 of row 1 is bit 7 of word 1, hence 0x80.
   EXPECT_EQ(1u, *_get_pmask_word(copy.get(), 0, 0));
   EXPECT_EQ(0x80u, *_get_pmask_word(copy.get(), 1, 1));
   // Clearing a pixel of the copy leaves the original's pixel set, so the two do not share words.
   set_pmask_pixel(copy.get(), 0, 0, 0);
   EXPECT_EQ(1, get_pmask_pixel(m.get(), 0, 0));
   EXPECT_EQ(nullptr, create_copy_pmask(NULL));
}

TEST(Pmask, PixelAccessorsIgnoreOutsideCoordinates)
{
   Mask m(create_pmask(33, 2));
   clear_pmask(m.get());
   // Only (32, 1) lies inside the 33 x 2 mask: x = 33 would fall among the pad bits of word 1, and
   // x = -1 and row 2 are outside, so those writes are dropped.
   set_pmask_pixel(m.get(), 32, 1, 1);
   set_pmask_pixel(m.get(), 33, 1, 1);
   set_pmask_pixel(m.get(), -1, 0, 1);
   set_pmask_pixel(m.get(), 0, 2, 1);
   EXPECT_EQ(1u, *_get_pmask_word(m.get(), 1, 1));
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 1, 0));
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 0, 0));
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 0, 1));
   EXPECT_EQ(1, get_pmask_pixel(m.get(), 32, 1));
   EXPECT_EQ(0, get_pmask_pixel(m.get(), 33, 1));
   EXPECT_EQ(0, get_pmask_pixel(m.get(), 32, -1));
   // The underscore forms are used only with in-range coordinates here.
   _set_pmask_pixel(m.get(), 32, 1, 0);
   EXPECT_EQ(0, _get_pmask_pixel(m.get(), 32, 1));
}

/* The header promises one call per pixel at the offset place and a pixel solid when its
   value differs from `transparent`; the order of the calls is the unit's own. */
TEST(Pmask, LoadFuncVisitsEveryPixelOnceWithOffsets)
{
   struct Surface {
      std::vector<std::pair<int, int>> calls;
   } surface;
   /* the transparent value is 9; 0 and negative values are solid like any other */
   auto value = [](void *s, int x, int y) {
      static_cast<Surface *>(s)->calls.push_back({x, y});
      if (x == 12 && y == 21)
         return 0;
      if ((x == 41 || x == 42) && y == 20)
         return 5;
      if (x == 43 && y == 21)
         return -1;
      return 9;
   };
   /* solid pixels in mask coordinates: the first pixel of a word, the last of one, the
      first of the next, and the last of the mask, all beside transparent ones */
   const std::set<std::pair<int, int>> solid = {{2, 1}, {31, 0}, {32, 0}, {33, 1}};
   Mask m(create_pmask(34, 2));
   for (int y = 0; y < 2; y++)
      for (int x = 0; x < 34; x++)
         set_pmask_pixel(m.get(), x, y, 1); /* every pixel is loaded, not only the solid */
   // Mask pixel (x, y) reads the surface at (x + 10, y + 20) and is solid when the value is not 9:
   // (12, 21) gives (2, 1), (41, 20) and (42, 20) give (31, 0) and (32, 0), and (43, 21) gives
   // (33, 1).
   pmask_load_func(m.get(), 10, 20, &surface, 9, value);

   std::vector<std::pair<int, int>> calls = surface.calls, every;
   std::sort(calls.begin(), calls.end());
   for (int x = 10; x < 44; x++)
      for (int y = 20; y < 22; y++)
         every.push_back({x, y});
   EXPECT_EQ(every, calls) << "each of the 68 pixels once, at (10, 20) from the mask's";
   int wrong = 0;
   for (int y = 0; y < 2; y++)
      for (int x = 0; x < 34; x++)
         wrong += get_pmask_pixel(m.get(), x, y) != (int)solid.count({x, y});
   EXPECT_EQ(0, wrong);
   EXPECT_EQ(4, pmask_count_solid_pixels(m.get()));
   // At 34 wide the second word of a row holds pixels 32 and 33 in bits 0 and 1, so the shift
   // leaves only bits past the width.
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 1, 0) >> 2) << "no bit past the width";
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 1, 1) >> 2);
}

TEST(Pmask, LoadPixelsMarksPixelsEqualToTheValue)
{
   /* 3 bytes a pixel, pitch 10: row 0 = AA BB CC | 01 02 03 | AA BB CC, row 1 differs by one
      byte in its first pixel */
   const unsigned char pixels[20] = {0xCC, 0xBB, 0xAA, 1, 2, 3, 0xCC, 0xBB, 0xAA, 0,
                                     0xCC, 0xBB, 0xAB, 0xCC, 0xBB, 0xAA, 0, 0, 0, 0};
   Mask m(create_pmask(3, 2));
   // Here a pixel is solid when it equals the value, the reverse of pmask_load_func. Row 0 matches
   // at pixels 0 and 2 (bits 0 and 2, so 5), and row 1 matches at pixel 1 (so 2). Only the low
   // three bytes of the value take part, since pixel 0 of row 0 matches despite the 0x77.
   pmask_load_pixels(m.get(), pixels, 10, 3, 0x77AABBCC);
   EXPECT_EQ(5u, *_get_pmask_word(m.get(), 0, 0));
   EXPECT_EQ(2u, *_get_pmask_word(m.get(), 0, 1));
   pmask_load_pixels(m.get(), pixels, 10, 5, 0); /* no such pixel size: cleared */
   EXPECT_EQ(0u, *_get_pmask_word(m.get(), 0, 0));
}

class PmaskAllegro : public testing::Test {
protected:
   // Starts Allegro before each test, as the bitmap calls below use it.
   void SetUp() override { start_headless_allegro(); }
};

TEST_F(PmaskAllegro, BitmapMaskColourIsTransparentAtEveryDepth)
{
   const int depths[] = {8, 15, 16, 24, 32};
   for (int depth : depths) {
      BITMAP *bmp = create_bitmap_ex(depth, 40, 3);
      ASSERT_TRUE(bmp);
      clear_to_color(bmp, bitmap_mask_color(bmp));
      int ink = depth == 8 ? 7 : makecol_depth(depth, 10, 200, 30);
      putpixel(bmp, 0, 0, ink);
      putpixel(bmp, 31, 1, ink);
      putpixel(bmp, 32, 1, ink);
      putpixel(bmp, 39, 2, ink);
      Mask m(create_allegro_pmask(bmp));
      ASSERT_TRUE(m) << depth;
      EXPECT_EQ(40, m->w);
      EXPECT_EQ(3, m->h);
      // Ink at (0, 0), (31, 1), (32, 1) and (39, 2) becomes bit 0 of word 0, bit 31 of word 0, bit
      // 0 of word 1 and bit 7 of word 1, in rows 0, 1, 1 and 2.
      EXPECT_EQ(1u, *_get_pmask_word(m.get(), 0, 0)) << depth;
      EXPECT_EQ(0x80000000u, *_get_pmask_word(m.get(), 0, 1)) << depth;
      EXPECT_EQ(0u, *_get_pmask_word(m.get(), 0, 2)) << depth;
      EXPECT_EQ(0u, *_get_pmask_word(m.get(), 1, 0)) << depth;
      EXPECT_EQ(1u, *_get_pmask_word(m.get(), 1, 1)) << depth;
      EXPECT_EQ(0x80u, *_get_pmask_word(m.get(), 1, 2)) << depth;

      PMASK held;
      // init_allegro_pmask fills a caller-owned PMASK, which is released by deinit_pmask rather
      // than destroy_pmask.
      init_allegro_pmask(&held, bmp);
      EXPECT_EQ(0x80u, *_get_pmask_word(&held, 1, 2)) << depth;
      deinit_pmask(&held);
      destroy_bitmap(bmp);
   }
}

TEST_F(PmaskAllegro, AllMaskColourCollidesWithNothing)
{
   BITMAP *bmp = create_bitmap_ex(32, 50, 20);
   ASSERT_TRUE(bmp);
   clear_to_color(bmp, bitmap_mask_color(bmp));
   Mask empty(create_allegro_pmask(bmp));
   clear_to_color(bmp, makecol32(255, 255, 255));
   Mask full(create_allegro_pmask(bmp));
   destroy_bitmap(bmp);
   ASSERT_TRUE(empty && full);
   // 50 pixels span two words a row, and every word must be zero for a bitmap that is all mask
   // colour.
   for (int c = 0; c < 2; c++)
      for (int y = 0; y < 20; y++)
         EXPECT_EQ(0u, *_get_pmask_word(empty.get(), c, y));
   EXPECT_EQ(0, check_pmask_collision(empty.get(), full.get(), 0, 0, 0, 0));
   // At an offset of (49, 19) the two full masks share one corner pixel, which is enough for a
   // hit.
   EXPECT_EQ(1, check_pmask_collision(full.get(), full.get(), 0, 0, 49, 19));
   EXPECT_EQ(nullptr, create_allegro_pmask(NULL));
}

} // namespace
