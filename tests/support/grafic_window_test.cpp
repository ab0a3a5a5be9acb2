/* GoogleTest first: the OpenGL headers bring X11 macros (None, Bool) that clash with it */
#include <gtest/gtest.h>

#include "support/grafic.h"

#include <stdlib.h>

/* AllegroGL never frees the visual list it asks X11 for when it opens a window, and the
   Visuals in it come from Mesa's driver, which is unloaded before the leak check can name
   it. Nothing under test here allocates, so sanitizer builds skip the leak check in this
   program only. */
extern "C" const char *__lsan_default_options(void)
{
   return "detect_leaks=0";
}

namespace {

enum { W = 160, H = 120 };

struct RGBA {
   int r, g, b, a;
};

/* A windowed OpenGL mode that does not insist on hardware rendering, with the flat 2-D
   projection of gfx_mode: one unit per pixel, origin top left, y downwards. */
class OglBlit : public ::testing::Test {
 protected:
   static void SetUpTestSuite()
   {
      if (!getenv("DISPLAY"))
         return;
      /* Mesa's software rasteriser threads meet through means ThreadSanitizer cannot see;
         drawing on the calling thread keeps its reports to our own code */
      setenv("LP_NUM_THREADS", "0", 0);
      if (allegro_init() != 0 || install_allegro_gl() != 0)
         return;
      allegro_gl_clear_settings();
      allegro_gl_set(AGL_COLOR_DEPTH, 32);
      allegro_gl_set(AGL_DOUBLEBUFFER, 1);
      allegro_gl_set(AGL_SUGGEST, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER);
      set_color_depth(32);
      if (set_gfx_mode(GFX_OPENGL_WINDOWED, W, H, 0, 0) != 0)
         return;
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_LIGHTING);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, W, H, 0, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      glEnable(GL_TEXTURE_2D);
      ready = TRUE;
   }
   static void TearDownTestSuite()
   {
      if (ready)
         set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
   }
   void SetUp() override
   {
      if (!getenv("DISPLAY"))
         GTEST_SKIP() << "no X display";
      ASSERT_TRUE(ready) << "no OpenGL window: " << allegro_error;
      glDisable(GL_BLEND);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
   }
   void TearDown() override
   {
      if (texture)
         glDeleteTextures(1, &texture);
   }

   /* A 2 x 2 texture; texels[0..1] form the row at t = 0, texels[2..3] the row at t = 1. */
   void make_texture(const RGBA (&texels)[4])
   {
      GLubyte data[16];

      for (int i = 0; i < 4; i++) {
         data[4 * i] = (GLubyte)texels[i].r;
         data[4 * i + 1] = (GLubyte)texels[i].g;
         data[4 * i + 2] = (GLubyte)texels[i].b;
         data[4 * i + 3] = (GLubyte)texels[i].a;
      }
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
      glBindTexture(GL_TEXTURE_2D, 0);
   }

   /* The colour at screen pixel (x, y), y counted from the top. */
   static RGBA read_pixel(int x, int y)
   {
      GLubyte p[4] = {0, 0, 0, 0};

      glFinish();
      glReadBuffer(GL_BACK);
      glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
      return RGBA{p[0], p[1], p[2], 255};
   }

   static void expect_rgb(int r, int g, int b, int x, int y, const char *why, int tolerance = 0)
   {
      RGBA got = read_pixel(x, y);

      EXPECT_NEAR(r, got.r, tolerance) << why << " at " << x << "," << y;
      EXPECT_NEAR(g, got.g, tolerance) << why << " at " << x << "," << y;
      EXPECT_NEAR(b, got.b, tolerance) << why << " at " << x << "," << y;
   }

   static int ready;
   GLuint texture = 0;
};
int OglBlit::ready = FALSE;

const RGBA RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255}, WHITE = {255, 255, 255, 255};

TEST_F(OglBlit, ShowsTheTextureUprightAtTheRectangle)
{
   make_texture({RED, GREEN, BLUE, WHITE});
   ogl_blit(texture, 20, 10, 1, 1, 1, 1, 40, 30, 0);

   struct Case {
      int x, y;
      RGBA colour;
      const char *why;
   };
   const Case cases[] = {
      {20, 10, BLUE, "top-left corner: row t = 1, s = 0"},
      {39, 24, BLUE, "last pixel of the top-left quarter"},
      {59, 10, WHITE, "top-right corner"},
      {20, 39, RED, "bottom-left corner: row t = 0"},
      {59, 39, GREEN, "bottom-right corner"},
      {40, 25, GREEN, "first pixel of the bottom-right quarter"},
      {19, 10, {0, 0, 0, 255}, "left of the rectangle"},
      {60, 39, {0, 0, 0, 255}, "right of it"},
      {20, 9, {0, 0, 0, 255}, "above it"},
      {59, 40, {0, 0, 0, 255}, "below it"},
   };
   for (const Case &c : cases)
      expect_rgb(c.colour.r, c.colour.g, c.colour.b, c.x, c.y, c.why);

   GLint bound = -1;
   glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
   EXPECT_EQ(0, bound) << "no texture left bound";
   EXPECT_EQ(GL_FALSE, glIsEnabled(GL_BLEND)) << "blend 0 does not switch blending on";
}

TEST_F(OglBlit, TintsWithTheColour)
{
   make_texture({WHITE, WHITE, WHITE, WHITE});
   ogl_blit(texture, 0, 0, 1, 0, 1, 1, 10, 10, 0);
   expect_rgb(255, 0, 255, 5, 5, "white times (1, 0, 1)");
   ogl_blit(texture, 20, 0, 0, 1, 0, 0, 10, 10, 1);
   expect_rgb(0, 255, 0, 25, 5, "blended with alpha 1 whatever a says");
}

TEST_F(OglBlit, BlendingIsOnForTheQuadOnly)
{
   const RGBA HALF_RED = {255, 0, 0, 128};

   make_texture({HALF_RED, HALF_RED, HALF_RED, HALF_RED});
   ogl_blit(texture, 0, 0, 1, 1, 1, 1, 10, 10, 1);
   expect_rgb(128, 0, 0, 5, 5, "half alpha added to black", 2);
   EXPECT_EQ(GL_FALSE, glIsEnabled(GL_BLEND)) << "blending is off again";

   ogl_blit(texture, 20, 0, 1, 1, 1, 1, 10, 10, 0);
   expect_rgb(255, 0, 0, 25, 5, "blend 0 writes the texel as it is");

   glEnable(GL_BLEND);
   ogl_blit(texture, 40, 0, 1, 1, 1, 1, 10, 10, 0);
   EXPECT_EQ(GL_TRUE, glIsEnabled(GL_BLEND)) << "blend 0 leaves blending as it was";
   expect_rgb(128, 0, 0, 45, 5, "blended by the caller's setting", 2);
   glDisable(GL_BLEND);
}

} // namespace
