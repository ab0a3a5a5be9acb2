#include "game/game.h"
#include "game/intro.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/testlib.h"

/* The intro in a real X11 window: while it runs, a helper thread takes screenshots of
   the X server until one shows swaying text and a spark of the right colour in every
   corner, then holds Escape the way a player would. */

namespace {

struct Picture {
   int w = 0, h = 0;
   std::vector<unsigned char> rgb;
   int r(int x, int y) const { return rgb[3 * (y * w + x)]; }
   int g(int x, int y) const { return rgb[3 * (y * w + x) + 1]; }
   int b(int x, int y) const { return rgb[3 * (y * w + x) + 2]; }
};

/* The whole X screen through ImageMagick's import, as binary PPM. */
int screenshot(const std::string &file, Picture *pic)
{
   const std::string command = "import -window root -depth 8 ppm:" + file + " 2>/dev/null";
   if (system(command.c_str()) != 0)
      return 0;
   FILE *in = fopen(file.c_str(), "rb");
   if (!in)
      return 0;
   int maxval = 0;
   int ok = fscanf(in, "P6 %d %d %d", &pic->w, &pic->h, &maxval) == 3 && maxval == 255 && fgetc(in) != EOF;
   if (ok) {
      pic->rgb.resize((size_t)pic->w * pic->h * 3);
      ok = fread(pic->rgb.data(), 1, pic->rgb.size(), in) == pic->rgb.size();
   }
   fclose(in);
   return ok;
}

struct Verdict {
   int white_bands = 0;  // separate lines of bright white text
   int sway = 0;         // horizontal spread of their centres, pixels
   int red_edge = 0;     // red pixels in the text columns
   int corners[4] = {0}; // spark pixels: bottom left red, bottom right green, top left blue, top right yellow
};

/* Looks at the window's 800 x 600 area, which sits at the top left of the X screen. */
Verdict judge(const Picture &p)
{
   Verdict v;
   // bright white, the newest text layer; older frames have faded below the threshold
   int band_min = 0, band_max = 0, in_band = 0, last_row = -10;
   std::vector<int> centres;
   for (int y = 0; y < 600; y++) {
      int lo = 800, hi = -1;
      for (int x = 120; x < 680; x++) {
         if (p.r(x, y) > 225 && p.g(x, y) > 225 && p.b(x, y) > 225) {
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
         }
         if (p.r(x, y) > 200 && p.g(x, y) < 40 && p.b(x, y) < 40)
            v.red_edge++;
      }
      if (hi < 0)
         continue;
      if (in_band && y - last_row > 3) {
         centres.push_back((band_min + band_max) / 2);
         in_band = 0;
      }
      if (!in_band) {
         band_min = lo;
         band_max = hi;
         in_band = 1;
      }
      band_min = lo < band_min ? lo : band_min;
      band_max = hi > band_max ? hi : band_max;
      last_row = y;
   }
   if (in_band)
      centres.push_back((band_min + band_max) / 2);
   v.white_bands = (int)centres.size();
   for (int a : centres)
      for (int b : centres)
         v.sway = a - b > v.sway ? a - b : v.sway;

   for (int y = 0; y < 160; y++) {
      for (int x = 0; x < 160; x++) {
         const int left = x, right = 799 - x, top = y, bottom = 599 - y;
         v.corners[0] += p.r(left, bottom) > 120 && p.g(left, bottom) < 60 && p.b(left, bottom) < 60;
         v.corners[1] += p.g(right, bottom) > 120 && p.r(right, bottom) < 60 && p.b(right, bottom) < 60;
         v.corners[2] += p.b(left, top) > 120 && p.r(left, top) < 60 && p.g(left, top) < 60;
         v.corners[3] += p.r(right, top) > 120 && p.g(right, top) > 120 && p.b(right, top) < 60;
      }
   }
   return v;
}

int looks_right(const Verdict &v)
{
   return v.white_bands >= 2 && v.sway > 20 && v.red_edge > 0 && v.corners[0] > 0 && v.corners[1] > 0 &&
          v.corners[2] > 0 && v.corners[3] > 0;
}

TEST(IntroWindow, ShowsSwayingTextAndCornerSparksUntilEscape)
{
   if (!getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
   ASSERT_EQ(0, allegro_init());
   install_timer();
   install_keyboard();
   set_color_depth(32);
   ASSERT_EQ(0, set_gfx_mode(GFX_XWINDOWS, 800, 600, 0, 0)) << allegro_error;
   BITMAP *buffer = create_bitmap(800, 600);
   ASSERT_NE(nullptr, buffer);
   clear(buffer);

   const char *keep = getenv("SNOWHOLD_KEEP_SCREENSHOT");
   const std::string shot = keep ? std::string(keep) : make_temp_dir() + "/screen.ppm";
   std::atomic<int> seen(0), shots(0), escape_sent(0);
   Verdict last;
   int quit = 0;
   std::thread player([&]() {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!seen && std::chrono::steady_clock::now() < deadline) {
         Picture p;
         if (screenshot(shot, &p) && p.w >= 800 && p.h >= 600) {
            shots++;
            last = judge(p);
            seen = looks_right(last);
         }
         if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      // hold Escape long enough for a frame to see it, pointer over the window
      for (int attempt = 0; attempt < 5; attempt++) {
         if (system("xdotool mousemove 400 300 keydown Escape sleep 0.3 keyup Escape") == 0)
            escape_sent++;
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         if (__atomic_load_n(&quit, __ATOMIC_SEQ_CST) == 2)
            return;
      }
      // Escape never arrived: close the intro as the window's button would
      __atomic_store_n(&quit, 1, __ATOMIC_SEQ_CST);
   });

   const auto started = std::chrono::steady_clock::now();
   EXPECT_EQ(TRUE, proceed_intro(buffer, &quit));
   const auto returned = std::chrono::steady_clock::now();
   const int quit_after = __atomic_load_n(&quit, __ATOMIC_SEQ_CST);
   __atomic_store_n(&quit, 2, __ATOMIC_SEQ_CST); // tells the helper the intro is over
   player.join();

   printf("screenshot %d: %d text bands, sway %d px, %d red edge pixels, corner sparks %d %d %d %d\n", shots.load(),
          last.white_bands, last.sway, last.red_edge, last.corners[0], last.corners[1], last.corners[2],
          last.corners[3]);
   EXPECT_TRUE(seen) << shots << " screenshots; last: " << last.white_bands << " text bands, sway " << last.sway
                     << ", red edge " << last.red_edge << ", corner sparks " << last.corners[0] << " "
                     << last.corners[1] << " " << last.corners[2] << " " << last.corners[3];
   EXPECT_GT(escape_sent, 0);
   EXPECT_EQ(0, quit_after) << "the intro ended only when the quit flag was set, not on Escape";
   // the closing pause is a lower bound on the whole run
   EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - started).count(), 1000);

   destroy_bitmap(buffer);
   set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
   allegro_exit();
}

} // namespace
