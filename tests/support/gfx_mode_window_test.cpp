// The display set-up under Xvfb: the status codes, an X11 window mode, and a mode that
// cannot be set (hardware OpenGL on a software renderer, an absurd size) ending the
// program with status 1 after its message.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/grafic.h"
#include "tests/testlib.h"

namespace {

// The calls share state, so each expectation rests on the ones before it; reordering these lines
// changes what they return.
TEST(GfxStatus, CodesBeforeAnyMode)
{
   EXPECT_EQ(2, gfx_status(4321, 0)) << "an Allegro mode until one is set";
   EXPECT_EQ(2, gfx_status(1234, 3)) << "an unknown value leaves it";
   EXPECT_EQ(1, gfx_status(1234, 1));
   EXPECT_EQ(1, gfx_status(4321, 2)) << "other queries only read";
   EXPECT_EQ(1, gfx_status(1234, 0));
   EXPECT_EQ(2, gfx_status(1234, 2));
}

class Display : public testing::Test {
 protected:
   void SetUp() override
   {
      if (!getenv("DISPLAY"))
         GTEST_SKIP() << "needs an X display";
   }
};

TEST_F(Display, WindowedX11Mode)
{
   allegro_init();
   install_timer();
   // Under Xvfb this mode is set: the status query then gives 2, there is no OpenGL font, and the
   // screen is 800 x 600 at 32 bits.
   ASSERT_EQ(TRUE, gfx_mode(GFX_DIRECTX_WIN, 800, 600, 0, 0, 32, 0.0, 0.0, 0.0, 1.0));
   EXPECT_EQ(2, gfx_status(4321, 0));
   EXPECT_EQ(nullptr, allegro_font) << "no OpenGL font outside OpenGL";
   EXPECT_EQ(800, SCREEN_W);
   EXPECT_EQ(600, SCREEN_H);
   EXPECT_EQ(32, bitmap_color_depth(screen));
   // Shuts Allegro down so that a later test can start again from `allegro_init`.
   allegro_exit();
}

struct Refused {
   int card, w, h;
   const char *why;
};

TEST_F(Display, RefusedModeShowsItsMessageAndEndsWithStatusOne)
{
   const Refused cases[] = {
       {GFX_OPENGL_WINDOWED, 800, 600, "hardware OpenGL is required and Xvfb renders in software"},
       {GFX_XDGA2, 800, 600, "a driver the X server lacks (DGA)"},
   };
   for (const Refused &c : cases) {
      // Gives the path of a log that the stub writes the error message to; it is read after the
      // child has exited.
      std::string log = install_xmessage_stub();
      // The block runs in a child process, so the exit inside `gfx_mode` ends only the child; the
      // empty pattern accepts any standard-error output.
      EXPECT_EXIT(
          {
             allegro_init();
             install_timer();
             gfx_mode(c.card, c.w, c.h, 0, 0, 32, 0.0, 0.0, 0.0, 1.0);
          },
          testing::ExitedWithCode(1), "")
          << c.why;
      char expected[128];
      // The expected log holds the card number and the size, e.g. "Error setting N mode in 800 /
      // 600 / 32 !", then a blank line and "--".
      snprintf(expected, sizeof expected, "Error setting %d mode in %d / %d / 32 !\n\n--\n", c.card, c.w, c.h);
      EXPECT_EQ(expected, read_file(log)) << c.why;
   }
}

} // namespace
