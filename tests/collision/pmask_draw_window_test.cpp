/* Drawing a mask onto the screen: a bitmap that is not in memory, written row by row
   through bmp_write_line. Runs under Xvfb. */
#include "collision/pmask.h"

#include <stdlib.h>

#include <string>

#include <allegro.h>
#include <gtest/gtest.h>

namespace {

// Reads the top-left w by h pixels back from the screen as rows of '#' (the colour) and '.', each
// row ending in a newline, so pixel x of row y is at index y * (w + 1) + x.
std::string screen_rows(int w, int h, int colour)
{
   std::string s;
   for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++)
         s += getpixel(screen, x, y) == colour ? '#' : '.';
      s += '\n';
   }
   return s;
}

TEST(PmaskDrawWindow, DrawsOntoTheScreenThroughItsLines)
{
   if (!getenv("DISPLAY"))
      GTEST_SKIP() << "no display";
   ASSERT_EQ(0, allegro_init());
   set_color_depth(32);
   ASSERT_EQ(0, set_gfx_mode(GFX_XWINDOWS, 64, 48, 0, 0)) << allegro_error;
   ASSERT_FALSE(is_memory_bitmap(screen));

   PMASK *m = create_pmask(6, 2);
   clear_pmask(m);
   const char *rows[] = {"#..#.#", ".##..#"};
   for (int y = 0; y < 2; y++)
      for (int x = 0; x < 6; x++)
         set_pmask_pixel(m, x, y, rows[y][x] == '#');
   int colour = makecol(255, 0, 0);

   clear_to_color(screen, makecol(0, 0, 0));
   // At x -3, only the mask's last three columns land, at columns 0 to 2 of rows 1 and 2.
   draw_allegro_pmask(m, screen, -3, 1, colour);
   EXPECT_EQ("....\n#.#.\n..#.\n....\n", screen_rows(4, 4, colour));
   draw_allegro_pmask(m, screen, 61, 47, colour);
   // At 61, 47, only the mask's top-left pixel fits on screen: row 47, column 61, at index 47 * 65
   // + 61.
   EXPECT_EQ('#', screen_rows(64, 48, colour)[47 * 65 + 61]);

   clear_to_color(screen, makecol(0, 0, 0));
   // Stretched to twice its width, each mask column fills two screen columns.
   draw_allegro_pmask_stretch(m, screen, 0, 0, 12, 2, colour);
   EXPECT_EQ("##....##..##\n..####....##\n", screen_rows(12, 2, colour));

   destroy_pmask(m);
   allegro_exit();
}

} // namespace
