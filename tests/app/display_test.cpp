// What the display decides before it sets a mode: the scale that fits the screen, and
// the other driver of each pair for F11.
#include "app/display.h"

#include <gtest/gtest.h>

#include "support/grafic.h"

namespace {

// The cases pin down fitting_scale. It returns the largest factor, up to the one asked for, whose
// multiple of 800 x 600 fits both the width and the height. The request is clamped to 1..4, a 0 x
// 0 screen gets the request unchanged, and 1 is kept even when the screen is smaller. For 2560 x
// 1440 asking 4: 3 needs 2400 x 1800, which is too tall, so 2.
TEST(Display, TheLargestScaleThatFits)
{
   struct Case {
      int scale, w, h, fits;
      const char *why;
   };
   const Case cases[] = {
      {2, 1600, 1200, 2, "exactly the screen"},
      {2, 1599, 1200, 1, "a pixel too narrow"},
      {2, 1600, 1199, 1, "a pixel too low"},
      {4, 1920, 1080, 1, "1080p takes 800 x 600 only once"},
      {4, 2560, 1440, 2, "1440p: 1600 x 1200"},
      {4, 3840, 2160, 3, "2160p: 2400 x 1800"},
      {4, 3200, 2400, 4, "room for four"},
      {3, 3200, 2400, 3, "never more than asked"},
      {1, 640, 480, 1, "a smaller screen still gets 1"},
      {3, 0, 0, 3, "an unknown screen size: as asked"},
      {9, 99999, 99999, 4, "4 at most"},
      {0, 1600, 1200, 1, "1 at least"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.fits, fitting_scale(c.scale, c.w, c.h)) << c.why;
}

// Each card maps to the windowed and full-screen members of its pair, plus a flag for whether it
// is itself the full-screen one. Both DirectX cards map onto the X11 pair, and autodetect maps
// onto its own windowed/full pair while counting as windowed.
TEST(Display, EachDriverHasItsPair)
{
   struct Case {
      int card, windowed, fullscreen, is_full;
   };
   const Case cases[] = {
      {GFX_XWINDOWS, GFX_XWINDOWS, GFX_XWINDOWS_FULLSCREEN, FALSE},
      {GFX_XWINDOWS_FULLSCREEN, GFX_XWINDOWS, GFX_XWINDOWS_FULLSCREEN, TRUE},
      {GFX_DIRECTX_WIN, GFX_XWINDOWS, GFX_XWINDOWS_FULLSCREEN, FALSE},
      {GFX_DIRECTX, GFX_XWINDOWS, GFX_XWINDOWS_FULLSCREEN, TRUE},
      {GFX_OPENGL_WINDOWED, GFX_OPENGL_WINDOWED, GFX_OPENGL_FULLSCREEN, FALSE},
      {GFX_OPENGL_FULLSCREEN, GFX_OPENGL_WINDOWED, GFX_OPENGL_FULLSCREEN, TRUE},
      {GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_FULLSCREEN, FALSE},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.windowed, windowed_card(c.card)) << c.card;
      EXPECT_EQ(c.fullscreen, fullscreen_card(c.card)) << c.card;
      EXPECT_EQ(c.is_full, is_fullscreen_card(c.card)) << c.card;
   }
}

} // namespace
