#include "game/snowattack.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <allegro/internal/aintern.h>

#include "tests/game/snowattack_fixture.h"

/* The drawing step on the 800 x 600 memory buffer. Unless a test says otherwise every
   frame starts from a cleared buffer (trail_mode 0) and the pointer is out of the way. */

namespace {

class Drawing : public LevelTest {
 protected:
   BITMAP *ref = NULL; /* what a part of the frame should look like */

   void SetUp() override
   {
      LevelTest::SetUp();
      env->trail_mode = 0;
      mouse_x = 600;
      mouse_y = 100;
      ref = create_bitmap(800, 600);
      clear_to_color(ref, 0);
   }
   void TearDown() override
   {
      destroy_bitmap(ref);
      LevelTest::TearDown();
   }
   BITMAP *draw()
   {
      take_input(&lvl.input, &done);
      draw_snowattak(&lvl, env);
      return env->buffer;
   }
   /* Rows y0..y1 of column x that hold colour c: the first and the last, or -1, -1. */
   std::pair<int, int> span(int x, int y0, int y1, int c)
   {
      int first = -1, last = -1;
      for (int y = y0; y <= y1; y++)
         if (getpixel(env->buffer, x, y) == c) {
            if (first < 0)
               first = y;
            last = y;
         }
      return {first, last};
   }
   int count(BITMAP *b, int c, int x0, int y0, int x1, int y1)
   {
      int n = 0;
      for (int y = y0; y < y1; y++)
         for (int x = x0; x < x1; x++)
            n += getpixel(b, x, y) == c;
      return n;
   }
   /* Pixels of [x0, x1) x [y0, y1) that differ between two bitmaps. */
   int differ(BITMAP *a, BITMAP *b, int x0, int y0, int x1, int y1)
   {
      int n = 0;
      for (int y = y0; y < y1; y++)
         for (int x = x0; x < x1; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
      return n;
   }
};

TEST_F(Drawing, StatusLinesReadTheGameAndLineTwoWaitsForAShot)
{
   const int text = makecol(255, 10, 0);
   env->score = 1234;
   env->life = 99;
   env->level = 3;
   lvl.banner_countdown = 0;
   draw();
   textprintf_ex(ref, font, 2, 2, text, -1, "Score: 1234 , Lifes: 99, Level: 3");
   EXPECT_EQ(0, differ(ref, env->buffer, 0, 0, 760, 24)) << "line 1 alone before the first shot";
   EXPECT_GT(count(ref, text, 0, 2, 760, 10), 100);

   env->shots = 3;
   env->busted = 2;
   draw();
   textprintf_ex(ref, font, 2, 13, text, -1, "Shots:3 , Busted: 2 , 66 %%");
   EXPECT_EQ(0, differ(ref, env->buffer, 0, 0, 760, 24)) << "2 of 3 shows 66, truncated";
}

TEST_F(Drawing, TheFrameIsShownOnTheScreen)
{
   put_snowball(200, 200);
   draw();
   int rows_differ = 0;
   for (int y = 0; y < 600; y++)
      rows_differ += memcmp(env->buffer->line[y], screen->line[y], 800 * 4) != 0;
   EXPECT_EQ(0, rows_differ);
   EXPECT_GT(count(screen, makecol(0, 0, 255), 0, 0, 800, 600), 1000) << "the gauge frame at least";
}

TEST_F(Drawing, LifeBarAndFrame)
{
   struct Case {
      int life, top;
   };
   const Case cases[] = {{100, 40}, {50, 240}, {1, 436}, {0, 440}};
   const int red = makecol(255, 0, 0), blue = makecol(0, 0, 255);
   for (const Case &c : cases) {
      env->life = c.life;
      draw();
      for (int x : {782, 785, 788})
         EXPECT_EQ(std::make_pair(c.top, 440), span(x, 0, 599, red)) << "life " << c.life << ", x " << x;
      EXPECT_EQ(std::make_pair(-1, -1), span(781, 0, 599, red)) << "the bar is 7 pixels wide";
      EXPECT_EQ(std::make_pair(-1, -1), span(789, 0, 599, red));
      // the frame shows around the bar, from y 30 to 445
      EXPECT_EQ(std::make_pair(30, 445), span(779, 0, 599, blue));
      EXPECT_EQ(std::make_pair(30, 445), span(790, 0, 599, blue));
      EXPECT_EQ(std::make_pair(30, c.top - 1), span(785, 0, c.top, blue));
      EXPECT_EQ(std::make_pair(441, 445), span(785, 440, 599, blue));
   }
}

TEST_F(Drawing, ProgressBarGrowsToTheTarget)
{
   struct Case {
      int level, busted, top;
      const char *why;
   };
   const Case cases[] = {
      {1, 15, 238, "50 % of 30: 415 * 50 / 100 = 207 pixels above y 445"},
      {1, 0, 445, "nothing yet: a single row"},
      {1, 30, 30, "full at the target"},
      {5, 30, 309, "33 % of 90: 136 pixels"},
      {10, 700, 30, "level 10 counts per 7 bursts: full at 700"},
      {10, 69, 408, "9 %: 37 pixels"},
   };
   const int yellow = makecol(255, 255, 0);
   for (const Case &c : cases) {
      env->level = c.level;
      env->busted = c.busted;
      draw();
      for (int x : {768, 773, 778})
         EXPECT_EQ(std::make_pair(c.top, 445), span(x, 0, 599, yellow)) << c.why << ", x " << x;
      EXPECT_EQ(std::make_pair(-1, -1), span(767, 0, 599, yellow)) << c.why;
      EXPECT_EQ(std::make_pair(-1, -1), span(779, 0, 599, yellow)) << c.why << ": it shares one column with the frame";
   }
}

TEST_F(Drawing, BannerOnlyWhileItsCountdownRuns)
{
   struct Case {
      int level;
      double countdown;
      int shown;
   };
   const Case cases[] = {{1, 5000000, 1}, {1, 1, 1}, {1, 0, 0}, {1, -3, 0}, {10, 1, 1}, {10, 0, 0}};
   const int text = makecol(255, 10, 0);
   for (const Case &c : cases) {
      env->level = c.level;
      lvl.banner_countdown = c.countdown;
      draw();
      clear_to_color(ref, 0);
      if (c.shown && c.level == 10) {
         textprintf_centre_ex(ref, font, 400, 280, text, -1, "SPECIAL LEVEL !");
         textprintf_centre_ex(ref, font, 400, 300, text, -1, "SPECIAL ! LEVEL 10 ! SPECIAL !");
         textprintf_centre_ex(ref, font, 400, 320, text, -1, "SPECIAL LEVEL !");
      } else if (c.shown) {
         textprintf_centre_ex(ref, font, 400, 300, text, -1,
                              "LEVEL 1 ! AIM WITH MOUSE ,CLICK FOR FIRE, MOVE WITH ARROW KEYS !");
      }
      EXPECT_EQ(0, differ(ref, env->buffer, 0, 250, 760, 350)) << "level " << c.level << ", " << c.countdown;
      EXPECT_EQ(c.shown, count(env->buffer, text, 0, 250, 760, 350) > 100);
   }
}

TEST_F(Drawing, CrosshairOnThePointer)
{
   mouse_x = 200;
   mouse_y = 300;
   lvl.banner_countdown = 0;
   draw();
   const int red = makecol(255, 0, 0);
   const struct {
      int x, y, red;
   } pixels[] = {{190, 300, 1}, {210, 300, 1}, {200, 290, 1}, {200, 310, 1}, {206, 300, 1}, {200, 306, 1},
                 {189, 300, 0}, {211, 300, 0}, {200, 289, 0}, {200, 311, 0}, {203, 303, 0}};
   for (const auto &p : pixels)
      EXPECT_EQ(p.red, getpixel(env->buffer, p.x, p.y) == red) << p.x << ", " << p.y;
}

TEST_F(Drawing, SnowballsPassBehindTheWorkshopAndSanta)
{
   /* a spot on the workshop's door, solid in the workshop's picture all around (388..411,
      558..581), and one on Santa's body (392..407, 452..467, inside his coat) */
   const struct {
      double x, y;
      int x0, y0, x1, y1;
   } spots[] = {{400, 570, 388, 558, 412, 582}, {400, 460, 392, 452, 408, 468}};
   lvl.banner_countdown = 0;
   draw();
   blit(env->buffer, ref, 0, 0, 0, 0, 800, 600);
   for (const auto &s : spots) {
      put_snowball(s.x, s.y);
      draw();
      EXPECT_EQ(0, differ(ref, env->buffer, s.x0, s.y0, s.x1, s.y1)) << "a snowball at " << s.x << ", " << s.y;
      free_particle_system(&lvl.snowballs);
      init_particle_system(&lvl.snowballs, 3000, 400, -100, 0);
   }

   // the things that fly are drawn over both
   PARTICLE_SYSTEM **stores[] = {&lvl.ice_blocks, &lvl.cannonballs, &lvl.debris};
   BITMAP *sprites[] = {lvl.ice_sprite, lvl.cannonball_sprite, lvl.snow_sprite};
   for (int i = 0; i < 3; i++) {
      for (const auto &s : spots) {
         put(*stores[i], sprites[i], s.x, s.y);
         draw();
         const int w = sprites[i]->w, h = sprites[i]->h;
         EXPECT_GT(differ(ref, env->buffer, (int)s.x - w / 2, (int)s.y - h / 2, (int)s.x + w / 2, (int)s.y + h / 2),
                   w * h / 3)
            << "store " << i << " at " << s.x << ", " << s.y;
         PARTICLE *p = (*stores[i])->list_start;
         free_particle(*stores[i], &p);
      }
   }
}

TEST_F(Drawing, SantaStandsWhereHeIsAndFacesHisWay)
{
   struct Case {
      int santa_x, facing, left;
   };
   const Case cases[] = {{0, 0, 380}, {100, 1, 480}, {-400, 0, -20}};
   lvl.banner_countdown = 0;
   for (const Case &c : cases) {
      env->santa_x = c.santa_x;
      lvl.facing = c.facing;
      draw();
      BITMAP *santa = lvl.santa_sprite[c.facing];
      const int pink = makecol(255, 0, 255);
      int wrong = 0, solid = 0;
      for (int y = 0; y < santa->h; y++)
         for (int x = 0; x < santa->w; x++) {
            const int p = getpixel(santa, x, y);
            if (p == pink || c.left + x < 0)
               continue;
            solid++;
            wrong += getpixel(env->buffer, c.left + x, 431 + y) != p;
         }
      EXPECT_GT(solid, 500);
      EXPECT_EQ(0, wrong) << "santa_x " << c.santa_x << ", facing " << c.facing;
   }
}

TEST_F(Drawing, TrailsFadeTheFrameBefore)
{
   struct Case {
      int trail_mode;
      int min, max;
   };
   /* black of alpha 20 over white keeps about 255 * 235 / 256 of each channel */
   const Case cases[] = {{1, 230, 238}, {0, 0, 0}, {2, 0, 0}};
   lvl.banner_countdown = 0;
   for (const Case &c : cases) {
      env->trail_mode = c.trail_mode;
      env->trail_alpha = 20;
      clear_to_color(env->buffer, makecol(255, 255, 255));
      draw();
      const int p = getpixel(env->buffer, 100, 300);
      for (int channel : {getr(p), getg(p), getb(p)}) {
         EXPECT_GE(channel, c.min) << "trail_mode " << c.trail_mode;
         EXPECT_LE(channel, c.max) << "trail_mode " << c.trail_mode;
      }
   }
}

} // namespace

/* Level frames at a fixed seed against the straightforward drawing of the same frames:
   Allegro's translucent rectfill for the fade, masked_blit for every sprite, circle for
   every spark. draw32 keeps to its own code only on a bitmap with Allegro's plain 32-bit
   drawing methods; the reference buffer gets a copy of those methods, so the same
   draw_snowattak takes Allegro's calls there (counted, to show it does), and the two
   buffers must agree in every byte. The buffers start with the same random pixels, alpha
   included, so that the first fade meets every kind of value; the frames follow each
   other with the trails on, so that a fade off by one in any channel shows in every
   later frame. */
namespace {

struct StraightCalls {
   int translucent_fills, sprites, circles;
} straight;
void (*allegro_rectfill)(BITMAP *, int, int, int, int, int);
void (*allegro_masked_blit)(BITMAP *, BITMAP *, int, int, int, int, int, int);
void (*allegro_circle)(BITMAP *, int, int, int, int);

void counted_rectfill(BITMAP *bmp, int x1, int y1, int x2, int y2, int colour)
{
   straight.translucent_fills += _drawing_mode == DRAW_MODE_TRANS;
   allegro_rectfill(bmp, x1, y1, x2, y2, colour);
}

void counted_masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h)
{
   straight.sprites++;
   allegro_masked_blit(src, dst, sx, sy, dx, dy, w, h);
}

void counted_circle(BITMAP *bmp, int x, int y, int radius, int colour)
{
   straight.circles++;
   allegro_circle(bmp, x, y, radius, colour);
}

int uniform(int lo, int hi)
{
   return lo + rand() % (hi - lo + 1);
}

/* n particles spread over [x0, x1] x [y0, y1], which reach past the screen's edges */
void scatter(PARTICLE_SYSTEM *store, BITMAP *sprite, int mode, int n, int x0, int x1, int y0, int y1)
{
   for (int i = 0; i < n; i++) {
      const int colour = makecol(uniform(0, 255), uniform(0, 255), uniform(0, 255));
      add_particle(store, sprite, mode, 0, 0, uniform(500, 20000), colour, uniform(-60, 60), uniform(-60, 120), 0,
                   uniform(-3, 3), uniform(-3, 3), 0);
      store->list_end->x = uniform(x0, x1) + uniform(0, 99) / 100.0;
      store->list_end->y = uniform(y0, y1) - uniform(0, 99) / 100.0;
   }
}

class LevelFrames : public LevelTest {
 protected:
   BITMAP *reference = NULL;
   GFX_VTABLE straight_vtable;

   void SetUp() override
   {
      LevelTest::SetUp();
      reference = create_bitmap(800, 600);
      ASSERT_EQ(&__linear_vtable32, reference->vtable);
      straight_vtable = *reference->vtable;
      allegro_rectfill = straight_vtable.rectfill;
      allegro_masked_blit = straight_vtable.masked_blit;
      allegro_circle = straight_vtable.circle;
      straight_vtable.rectfill = counted_rectfill;
      straight_vtable.masked_blit = counted_masked_blit;
      straight_vtable.circle = counted_circle;
      reference->vtable = &straight_vtable;
   }
   void TearDown() override
   {
      reference->vtable = &__linear_vtable32;
      destroy_bitmap(reference);
      LevelTest::TearDown();
   }
};

TEST_F(LevelFrames, PixelEqualToTheStraightforwardDrawing)
{
   env->level = 10;
   env->shots = 41;
   env->busted = 23;
   env->santa_x = -137;
   lvl.facing = 1;
   lvl.banner_countdown = 1;
   mouse_x = 311;
   mouse_y = 207;
   take_input(&lvl.input, &done);

   srand(7);
   scatter(lvl.flakes, NULL, 1, 1500, -20, 820, -20, 620);
   scatter(lvl.snowballs, lvl.snowball_sprite, 0, 300, -30, 830, -30, 630);
   scatter(lvl.cannonballs, lvl.cannonball_sprite, 0, 300, -10, 810, -10, 610);
   scatter(lvl.debris, lvl.snow_sprite, 0, 700, -10, 810, -10, 610);
   scatter(lvl.debris, NULL, 0, 700, -5, 805, -5, 605);
   scatter(lvl.ice_blocks, lvl.ice_sprite, 0, 60, -30, 830, -30, 630);
   BITMAP *fast = env->buffer;
   for (int y = 0; y < fast->h; y++)
      for (int x = 0; x < fast->w; x++)
         ((uint32_t *)fast->line[y])[x] = (uint32_t)rand() << 16 ^ (uint32_t)rand();
   blit(fast, reference, 0, 0, 0, 0, 800, 600);

   for (int frame = 0; frame < 6; frame++) {
      env->buffer = fast;
      draw_snowattak(&lvl, env);
      EXPECT_EQ("", first_pixel_difference(screen, fast)) << "frame " << frame << " shown as drawn";
      straight = StraightCalls();
      env->buffer = reference;
      draw_snowattak(&lvl, env);
      env->buffer = fast;
      EXPECT_EQ(1, straight.translucent_fills) << "frame " << frame << ": the reference faded with rectfill";
      /* of the 1362 sprites (the workshop and Santa among them), masked_blit reaches the
         method for those not wholly off the buffer; circle clips in the method */
      EXPECT_GT(straight.sprites, 1000) << "frame " << frame << ": the sprites went through masked_blit";
      EXPECT_EQ(1500 + 700 + 1, straight.circles) << "frame " << frame << ": the flakes, the sparks and the crosshair";
      ASSERT_EQ("", first_pixel_difference(fast, reference)) << "frame " << frame;
      advance_virtual_counter_usec(20000);
      for (PARTICLE_SYSTEM *store : {lvl.flakes, lvl.snowballs, lvl.cannonballs, lvl.debris, lvl.ice_blocks})
         manage_particle(store);
   }
}

} // namespace
