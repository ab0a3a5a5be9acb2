#include "game/game.h"
#include "game/intro.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "support/hires_counter.h"
#include "tests/testlib.h"

/* The intro runs headless on memory bitmaps, with `screen` pointed at one of them.
   This program stands in for three of Allegro's functions to watch it frame by frame:
   rest() ends a frame without waiting (and lets the test move the clock or press
   Escape), textprintf_centre_ex() records every text write before drawing it, and the
   buffer's circle method records every spark drawn. */

namespace {

struct TextWrite {
   std::string text;
   int x, y, color;
};

struct Dot {
   int x, y, color;
};

struct Frame {
   std::vector<TextWrite> texts;
   std::vector<Dot> dots;
};

struct Watch {
   std::vector<Frame> frames; // completed frames
   Frame current;
   std::vector<unsigned> rests;
   /* called at the end of each frame with its number from 1; returns the milliseconds the
      clock moves before the next frame */
   std::function<int(int)> on_frame_end;
};

Watch *watch = NULL;
void (*allegro_circle)(BITMAP *, int, int, int, int) = NULL;

void recording_circle(BITMAP *bmp, int x, int y, int radius, int color)
{
   if (watch)
      watch->current.dots.push_back({x, y, color});
   allegro_circle(bmp, x, y, radius, color);
}

} // namespace

extern "C" void rest(unsigned int time_ms)
{
   if (!watch)
      return;
   watch->rests.push_back(time_ms);
   if (time_ms != 10)
      return;
   watch->frames.push_back(watch->current);
   watch->current = Frame();
   int step_ms = 10;
   if (watch->on_frame_end)
      step_ms = watch->on_frame_end((int)watch->frames.size());
   advance_virtual_counter_usec((int64_t)step_ms * 1000);
}

extern "C" void textprintf_centre_ex(BITMAP *bmp, const FONT *f, int x, int y, int color, int bg,
                                     const char *format, ...)
{
   char text[256];
   va_list ap;
   va_start(ap, format);
   vsnprintf(text, sizeof text, format, ap);
   va_end(ap);
   if (watch)
      watch->current.texts.push_back({text, x, y, color});
   textout_centre_ex(bmp, f, text, x, y, color, bg);
}

namespace {

class Intro : public ::testing::Test {
 protected:
   BITMAP *shown = NULL; // the stand-in for the screen
   BITMAP *buffer = NULL;
   GFX_VTABLE recording_vtable;
   Watch w;
   int quit = 0;

   void SetUp() override
   {
      start_headless_allegro();
      use_virtual_counter(1000000);
      make_bitmaps(800, 600);
      watch = &w;
   }
   void TearDown() override
   {
      watch = NULL;
      key[KEY_ESC] = 0;
      screen = NULL;
      destroy_bitmap(buffer);
      destroy_bitmap(shown);
      use_real_counter();
   }
   void make_bitmaps(int width, int height)
   {
      if (buffer) {
         destroy_bitmap(buffer);
         destroy_bitmap(shown);
      }
      shown = create_bitmap(width, height);
      buffer = create_bitmap(width, height);
      clear_to_color(shown, 0);
      clear_to_color(buffer, 0);
      screen = shown;
      recording_vtable = *buffer->vtable;
      allegro_circle = buffer->vtable->circle;
      recording_vtable.circle = recording_circle;
      buffer->vtable = &recording_vtable;
   }
   /* Presses Escape at the end of frame `last`; the clock moves 10 ms a frame. */
   void run_frames(int last)
   {
      w.on_frame_end = [last](int n) {
         if (n >= last)
            key[KEY_ESC] = 1;
         return 10;
      };
      EXPECT_EQ(TRUE, proceed_intro(buffer, &quit));
   }
};

int count_color(const std::vector<Dot> &dots, int color)
{
   int n = 0;
   for (const Dot &d : dots)
      n += d.color == color;
   return n;
}

TEST_F(Intro, EscapeOrQuitAtTheStartShowsOneFrameAndPauses)
{
   struct Case {
      int esc, quit;
      const char *why;
   };
   const Case cases[] = {{1, 0, "Escape already held"}, {0, 1, "window already closed"}};
   const int white = makecol(255, 255, 255);
   const int red = makecol(255, 0, 0);
   const int black = makecol(0, 0, 0);

   /* line 0 as it should look: red at y = -3 and -2, black at -1, white at 0 */
   BITMAP *expected = create_bitmap(800, 600);
   clear_to_color(expected, 0);
   textout_centre_ex(expected, font, intro_text[0], 400, -3, red, -1);
   textout_centre_ex(expected, font, intro_text[0], 400, -2, red, -1);
   textout_centre_ex(expected, font, intro_text[0], 400, -1, black, -1);
   textout_centre_ex(expected, font, intro_text[0], 400, 0, white, -1);

   for (const Case &c : cases) {
      make_bitmaps(800, 600);
      w = Watch();
      key[KEY_ESC] = c.esc;
      quit = c.quit;
      EXPECT_EQ(TRUE, proceed_intro(buffer, &quit)) << c.why;
      EXPECT_EQ((std::vector<unsigned>{10, 1000}), w.rests) << c.why << ": one frame, then a second's pause";
      ASSERT_EQ(1u, w.frames.size()) << c.why;
      EXPECT_EQ(c.quit, quit) << c.why << ": the flag is only read";

      // line 0 leads with its white layer at y = 0, the edge layers above it
      const std::vector<TextWrite> &t = w.frames[0].texts;
      ASSERT_EQ(36u, t.size()) << c.why;
      const int ys[4] = {-3, -2, -1, 0}, colors[4] = {red, red, black, white};
      for (int layer = 0; layer < 4; layer++) {
         EXPECT_EQ(intro_text[0], t[layer].text) << c.why;
         EXPECT_EQ(400, t[layer].x) << c.why << ": no swing at y = 0";
         EXPECT_EQ(ys[layer], t[layer].y) << c.why;
         EXPECT_EQ(colors[layer], t[layer].color) << c.why;
      }
      // every later line is 20 to 69 pixels above the one before it, off the screen
      for (int i = 1; i < 9; i++) {
         const int gap = t[4 * (i - 1) + 3].y - t[4 * i + 3].y;
         EXPECT_EQ(intro_text[i], t[4 * i + 3].text) << c.why;
         EXPECT_GE(gap, 20) << c.why << " line " << i;
         EXPECT_LE(gap, 69) << c.why << " line " << i;
      }

      // on the screen, faded once: line 0 with the red edge showing over it, and
      // nothing else mid-screen
      int white_pixels = 0, red_pixels = 0;
      for (int y = 0; y < 600; y++) {
         for (int x = 50; x < 750; x++) {
            const int got = getpixel(shown, x, y), want = getpixel(expected, x, y);
            if (want == white) {
               white_pixels++;
               ASSERT_TRUE(getr(got) > 200 && getg(got) > 200 && getb(got) > 200)
                   << c.why << " at " << x << "," << y;
            } else if (want == red) {
               red_pixels++;
               ASSERT_TRUE(getr(got) > 200 && getg(got) == 0 && getb(got) == 0) << c.why << " at " << x << "," << y;
            } else {
               ASSERT_EQ(0, got & 0xFFFFFF) << c.why << " at " << x << "," << y;
            }
         }
      }
      EXPECT_GT(white_pixels, 100) << c.why;
      EXPECT_GT(red_pixels, 20) << c.why;
      // the sparks of the opening burst sit on the corners; the screen shows the buffer
      EXPECT_NE(0, getpixel(shown, 2, 0) & 0xFFFFFF) << c.why;
      EXPECT_NE(0, getpixel(shown, 798, 599) & 0xFFFFFF) << c.why;
      for (int y = 0; y < 600; y += 7)
         for (int x = 0; x < 800; x += 3)
            ASSERT_EQ(getpixel(buffer, x, y), getpixel(shown, x, y)) << c.why;
      key[KEY_ESC] = 0;
      quit = 0;
   }
   destroy_bitmap(expected);
}

TEST_F(Intro, EachEmitterHoldsAtMostHundredSparks)
{
   const int red = makecol(255, 0, 0), green = makecol(0, 250, 0), blue = makecol(0, 0, 250),
             yellow = makecol(255, 250, 0);
   const int colors[4] = {red, green, blue, yellow};
   // corner and inward direction of each emitter
   const int cx[4] = {0, 800, 0, 800}, cy[4] = {600, 600, 0, 0};
   const int dx[4] = {1, -1, 1, -1}, dy[4] = {-1, -1, 1, 1};

   srand(3);
   w.on_frame_end = [](int n) {
      if (n == 130)
         key[KEY_ESC] = 1;
      return n == 120 ? 20000 : 10; // a 20-second stall outlives every spark
   };
   EXPECT_EQ(TRUE, proceed_intro(buffer, &quit));
   ASSERT_EQ(130u, w.frames.size());

   for (size_t f = 0; f < w.frames.size(); f++) {
      const std::vector<Dot> &dots = w.frames[f].dots;
      int n[4];
      for (int e = 0; e < 4; e++) {
         n[e] = count_color(dots, colors[e]);
         ASSERT_LE(n[e], 100) << "frame " << f + 1;
      }
      ASSERT_EQ((size_t)(n[0] + n[1] + n[2] + n[3]), dots.size()) << "frame " << f + 1 << ": only spark colours";
      const int frame = (int)f + 1;
      int want = -1;
      if (frame <= 120)
         want = frame * 9 + 9 < 100 ? frame * 9 + 9 : 100; // nine at the start, nine a frame
      else if (frame == 121)
         want = 0; // refused while full, then all dead in the update
      else
         want = (frame - 121) * 9;
      for (int e = 0; e < 4; e++)
         EXPECT_EQ(want, n[e]) << "frame " << frame << " emitter " << e + 1;
   }

   // the opening burst: drawn first by each emitter, in emitter order, at its corner
   const std::vector<Dot> &first = w.frames[0].dots;
   for (int e = 0; e < 4; e++) {
      for (int k = 0; k < 9; k++) {
         const Dot &d = first[e * 18 + k];
         EXPECT_EQ(colors[e], d.color);
         EXPECT_EQ(cx[e], d.x) << "emitter " << e + 1;
         EXPECT_EQ(cy[e], d.y) << "emitter " << e + 1;
      }
   }
   // the sparks added while running are wavy: at the top-left corner, x / vx = 0 and
   // y / vy = 0 draw them at (0, vy), vy being 0 to 39
   int displaced = 0;
   for (int k = 9; k < 18; k++) {
      const Dot &d = first[2 * 18 + k];
      EXPECT_EQ(0, d.x);
      EXPECT_GE(d.y, 0);
      EXPECT_LE(d.y, 39);
      displaced += d.y > 0;
   }
   EXPECT_GT(displaced, 0);

   // after about a second those nine have moved inwards, up to 39 pixels on each axis
   const std::vector<Dot> &later = w.frames[99].dots;
   for (int e = 0; e < 4; e++) {
      int farthest_x = 0, farthest_y = 0;
      for (int k = 0; k < 9; k++) {
         const Dot &d = later[e * 100 + k];
         const int in_x = (d.x - cx[e]) * dx[e], in_y = (d.y - cy[e]) * dy[e];
         EXPECT_GE(in_x, -3) << "emitter " << e + 1;
         EXPECT_LE(in_x, 43) << "emitter " << e + 1;
         EXPECT_GE(in_y, -3) << "emitter " << e + 1;
         EXPECT_LE(in_y, 43) << "emitter " << e + 1;
         farthest_x = in_x > farthest_x ? in_x : farthest_x;
         farthest_y = in_y > farthest_y ? in_y : farthest_y;
      }
      EXPECT_GT(farthest_x, 10) << "emitter " << e + 1;
      EXPECT_GT(farthest_y, 10) << "emitter " << e + 1;
   }
}

TEST_F(Intro, NoMemoryForTheSparksSkipsTheIntro)
{
   if (!can_fail_malloc())
      GTEST_SKIP() << "malloc cannot be replaced under a sanitizer";
   testing::internal::CaptureStderr();
   fail_malloc_after(2); // the third emitter
   EXPECT_EQ(TRUE, proceed_intro(buffer, &quit));
   fail_malloc_after(-1);
   const std::string err = testing::internal::GetCapturedStderr();
   EXPECT_EQ(0u, err.find("( (*psys) *)malloc( PARTICLE_SYSTEM * sizeof( 1 ) ) Error at line ")) << err;
   EXPECT_EQ(err.size() - 1, err.find('\n')) << "one report, nothing about the freed emitters";
   EXPECT_TRUE(w.rests.empty());
   EXPECT_TRUE(w.current.texts.empty());
   for (int y = 0; y < 600; y += 5)
      for (int x = 0; x < 800; x += 5)
         ASSERT_EQ(0, getpixel(shown, x, y) | getpixel(buffer, x, y));
}

/* On a 320 x 200 buffer, long enough for the eight leading lines to start over twice. */
TEST_F(Intro, LinesSwayMoveDownAndTheFirstEightStartOver)
{
   const int H = 200;
   make_bitmaps(320, H);
   srand(11);
   int restarts = 0;
   int last_y8 = 0;
   w.on_frame_end = [&](int n) {
      const std::vector<TextWrite> &t = w.frames.back().texts;
      if (t.size() == 36)
         last_y8 = t[35].y;
      if (n > 1 && t.size() == 36 && t[3].y == 0)
         restarts++;
      if ((restarts >= 2 && last_y8 > H + 8) || n >= 5000)
         key[KEY_ESC] = 1;
      return 0;
   };
   EXPECT_EQ(TRUE, proceed_intro(buffer, &quit));
   ASSERT_GE(restarts, 2);
   ASSERT_LT(w.frames.size(), 5000u);

   int previous_y[9] = {0};
   int previous_y7_drawn = 0;
   int widest_swing[9] = {0};
   int frames_since_layout[9] = {0};
   int seen_restarts = 0;
   for (size_t f = 0; f < w.frames.size(); f++) {
      const std::vector<TextWrite> &t = w.frames[f].texts;
      ASSERT_EQ(36u, t.size()) << "frame " << f + 1;
      const int red = makecol(255, 0, 0), black = makecol(0, 0, 0), white = makecol(255, 255, 255);
      int y[9];
      for (int i = 0; i < 9; i++) {
         const TextWrite *l = &t[4 * i];
         y[i] = l[3].y;
         ASSERT_EQ(intro_text[i], l[0].text);
         EXPECT_TRUE(l[0].color == red && l[1].color == red && l[2].color == black && l[3].color == white);
         EXPECT_TRUE(l[0].y == y[i] - 3 && l[1].y == y[i] - 2 && l[2].y == y[i] - 1);
         EXPECT_TRUE(l[0].x == l[3].x && l[1].x == l[3].x && l[2].x == l[3].x);
         // the swing follows the sine of y / 30, never above 59
         const int swing = l[3].x - 160;
         EXPECT_LE(abs(swing), 59) << "line " << i << " frame " << f + 1;
         EXPECT_GE(swing * sin(y[i] / 30.0), 0.0) << "line " << i << " y " << y[i];
         if (y[i] == 0) {
            EXPECT_EQ(0, swing);
         }
      }

      const int restart = f > 0 && previous_y7_drawn == H;
      if (f == 0 || restart) {
         // laid out afresh: line 0 at the top, the next ones 20 to 69 above each other
         EXPECT_EQ(0, y[0]) << "frame " << f + 1;
         for (int i = 1; i < 8; i++) {
            EXPECT_GE(y[i - 1] - y[i], 20);
            EXPECT_LE(y[i - 1] - y[i], 69);
         }
         for (int i = 0; i < 8; i++) {
            if (f > 0 && frames_since_layout[i] > 190) {
               // a whole period of sin(y / 30) was seen: the widest swing is the
               // amplitude, 20 to 59, less at most one for the truncation
               EXPECT_GE(widest_swing[i], 19) << "line " << i;
               EXPECT_LE(widest_swing[i], 59) << "line " << i;
            }
            widest_swing[i] = 0;
            frames_since_layout[i] = 0;
         }
         if (restart)
            seen_restarts++;
      } else {
         for (int i = 0; i < 8; i++)
            EXPECT_EQ(previous_y[i] + 1, y[i]) << "line " << i << " frame " << f + 1;
      }
      if (f == 0) {
         EXPECT_GE(y[7] - y[8], 20);
         EXPECT_LE(y[7] - y[8], 69);
      } else {
         // the last line never starts over: one pixel down every frame, to the end
         EXPECT_EQ(previous_y[8] + 1, y[8]) << "frame " << f + 1;
      }
      for (int i = 0; i < 9; i++) {
         const int swing = abs(t[4 * i + 3].x - 160);
         widest_swing[i] = swing > widest_swing[i] ? swing : widest_swing[i];
         frames_since_layout[i]++;
         previous_y[i] = y[i];
      }
      previous_y7_drawn = y[7];
   }
   EXPECT_EQ(restarts, seen_restarts);
   EXPECT_GT(previous_y[8], H + 8) << "the last line has left the screen";
}

} // namespace
