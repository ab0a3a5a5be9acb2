// Switching the display under Xvfb: a mode that cannot be set (hardware OpenGL on a
// software renderer) brings the old one back with a notice that shows for three seconds
// of the game's clock; the X11 pair switches both ways with no notice.
#include "app/display.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "support/grafic.h"
#include "support/hires_counter.h"
#include "tests/testlib.h"

namespace {

int count_colour(BITMAP *b, int colour)
{
   int n = 0;
   for (int y = 0; y < b->h; y++)
      for (int x = 0; x < b->w; x++)
         n += getpixel(b, x, y) == colour;
   return n;
}

TEST(DisplayWindow, ARefusedModeBringsTheOldOneBackWithANotice)
{
   if (!getenv("DISPLAY"))
      GTEST_SKIP() << "needs an X display";
   install_xmessage_stub();
   allegro_init();
   install_timer();
   use_virtual_counter(0);
   ASSERT_EQ(TRUE, open_display(GFX_XWINDOWS, 0, 1));
   BITMAP *frame = create_bitmap(DISPLAY_W, DISPLAY_H);
   clear_to_color(frame, makecol(0, 0, 0));
   const int yellow = makecol(255, 255, 0);

   EXPECT_EQ(TRUE, switch_display());
   EXPECT_EQ(TRUE, display_is_fullscreen());
   EXPECT_EQ(TRUE, switch_display());
   EXPECT_EQ(FALSE, display_is_fullscreen());
   present_frame(frame);
   EXPECT_EQ(0, count_colour(screen, yellow)) << "a switch that worked shows no notice";

   /* after the refused OpenGL mode, AllegroGL keeps the pointer grabbed: a full-screen
      X11 mode is refused from then on, so this comes last */
   EXPECT_EQ(FALSE, _switch_display(GFX_OPENGL_FULLSCREEN));
   EXPECT_EQ(FALSE, display_is_fullscreen());
   EXPECT_EQ(800, SCREEN_W) << "the window is back";
   present_frame(frame);
   EXPECT_GT(count_colour(screen, yellow), 100) << "the notice";
   advance_virtual_counter_usec(2900000);
   present_frame(frame);
   EXPECT_GT(count_colour(screen, yellow), 100) << "still there after 2.9 s";
   advance_virtual_counter_usec(200000);
   present_frame(frame);
   EXPECT_EQ(0, count_colour(screen, yellow)) << "gone after 3 s";

   destroy_bitmap(frame);
   close_display();
   use_real_counter();
   allegro_exit();
}

} // namespace
