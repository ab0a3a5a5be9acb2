#include "support/grafic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/common.h"

#include <X11/Xlib.h>

FONT *allegro_font = NULL;

static const int STATUS_SET = 1234;

int gfx_status(int query, int value)
{
   static int STATUS = 2;

   if (query == STATUS_SET && (value == 1 || value == 2))
      STATUS = value;
   return STATUS;
}

static int is_opengl_card(int card)
{
   return card == GFX_OPENGL || card == GFX_OPENGL_FULLSCREEN || card == GFX_OPENGL_WINDOWED;
}

/* A switch for tests only: SNOWHOLD_GL_ANY_RENDERER=1 lets AllegroGL take a software
   renderer (Mesa's under Xvfb), which it refuses while hardware rendering is required. */
int opengl_any_renderer(void)
{
   const char *value = getenv("SNOWHOLD_GL_ANY_RENDERER");
   return value && strcmp(value, "1") == 0 ? TRUE : FALSE;
}

/* OpenGL for flat 2-D drawing: one unit per pixel, origin top left, y downwards */
static void setup_opengl_2d(int w, int h, float r, float g, float b, float a)
{
   allegro_gl_use_alpha_channel(TRUE);
   allegro_gl_use_mipmapping(TRUE);
   glClearColor(r, g, b, a);
   glDisable(GL_DEPTH_TEST);
   glDisable(GL_LIGHTING);
   glMatrixMode(GL_PROJECTION);
   glLoadIdentity();
   glOrtho(0, w, h, 0, -1, 1);
   glMatrixMode(GL_MODELVIEW);
   glLoadIdentity();
   glBlendFunc(GL_SRC_ALPHA, GL_ONE);
   glEnable(GL_TEXTURE_2D);
}

int _gfx_mode(int card, int w, int h, int v_w, int v_h, int depth, float r, float g, float b, float a)
{
   set_color_depth(depth);

   if (is_opengl_card(card)) {
      install_allegro_gl();
      allegro_gl_clear_settings();
      allegro_gl_set(AGL_COLOR_DEPTH, depth);
      allegro_gl_set(AGL_DOUBLEBUFFER, 1);
      allegro_gl_set(AGL_RENDERMETHOD, 1);
      if (opengl_any_renderer())
         allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER);
      else
         allegro_gl_set(AGL_REQUIRE, AGL_COLOR_DEPTH | AGL_DOUBLEBUFFER | AGL_RENDERMETHOD);
      if (set_gfx_mode(card, w, h, v_w, v_h) < 0)
         return FALSE;
      setup_opengl_2d(w, h, r, g, b, a);
      gfx_status(STATUS_SET, 1);
      allegro_font = allegro_gl_convert_allegro_font_ex(font, AGL_FONT_TYPE_TEXTURED, 16.0, GL_ALPHA8);
   } else {
      /* AllegroGL, once installed, offers only its own drivers: an X11 mode after an
         OpenGL one (or after one that was refused) needs Allegro's list back */
      remove_allegro_gl();
      if (set_gfx_mode(card, w, h, v_w, v_h) < 0)
         return FALSE;
      gfx_status(STATUS_SET, 2);
   }
   return TRUE;
}

int gfx_mode(int card, int w, int h, int v_w, int v_h, int depth, float r, float g, float b, float a)
{
   if (!_gfx_mode(card, w, h, v_w, v_h, depth, r, g, b, a)) {
      allegro_message("Error setting %d mode in %d / %d / %d !\n", card, w, h, depth);
      exit(1);
   }

   if (set_display_switch_mode(SWITCH_BACKGROUND) != 0) {
      fprintf(stderr, "Warning: can not change switch mode to SWITCH_BACKGROUND ");
      if (set_display_switch_mode(SWITCH_BACKAMNESIA) != 0) {
         fprintf(stderr, "Error: can not change switch mode to BACKAMNESIA");
         return FALSE;
      }
   }
   return TRUE;
}

int x_display_available(void)
{
   Display *display = XOpenDisplay(NULL);

   if (!display)
      return FALSE;
   XCloseDisplay(display);
   return TRUE;
}

void Force32BitBmpToAlpha(BITMAP *bmp)
{
   int mask;

   /* the *_depth(32) forms read and build 32-bit pixels whatever the current colour depth;
      a bitmap of another depth has no alpha channel to give */
   if (!bmp || bitmap_color_depth(bmp) != 32)
      return;

   acquire_bitmap(bmp);
   mask = bitmap_mask_color(bmp);
   for (int y = 0; y < bmp->h; y++) {
      for (int x = 0; x < bmp->w; x++) {
         int c = getpixel(bmp, x, y);

         if (geta_depth(32, c) != 0 && c != mask) {
            release_bitmap(bmp);
            return;
         }
      }
   }

   /* without clipping, so that a clip rectangle cannot leave pixels behind */
   int clipped = get_clip_state(bmp);
   set_clip_state(bmp, FALSE);
   for (int y = 0; y < bmp->h; y++) {
      for (int x = 0; x < bmp->w; x++) {
         int c = getpixel(bmp, x, y);

         putpixel(bmp, x, y, makeacol_depth(32, getr_depth(32, c), getg_depth(32, c), getb_depth(32, c), 255));
      }
   }
   set_clip_state(bmp, clipped);
   release_bitmap(bmp);
}

void force_color_to_be(BITMAP *bmp, int from, int to)
{
   if (!bmp)
      return;

   int clipped = get_clip_state(bmp);
   set_clip_state(bmp, FALSE);
   for (int x = 0; x < bmp->w; x++) {
      for (int y = 0; y < bmp->h; y++) {
         if (getpixel(bmp, x, y) == from)
            putpixel(bmp, x, y, to);
      }
   }
   set_clip_state(bmp, clipped);
}

void ogl_blit(GLuint texture, int x, int y, int r, int g, int b, int a, int w, int h, int blend)
{
   glBindTexture(GL_TEXTURE_2D, texture);
   if (blend) {
      glEnable(GL_BLEND);
      glColor3f((float)r, (float)g, (float)b);
   } else {
      glColor4f((float)r, (float)g, (float)b, (float)a);
   }

   /* t = 1 at the top edge: upright in the y-down projection */
   glBegin(GL_QUADS);
   glTexCoord2f(0, 1);
   glVertex3f((float)x, (float)y, 0);
   glTexCoord2f(1, 1);
   glVertex3f((float)(x + w), (float)y, 0);
   glTexCoord2f(1, 0);
   glVertex3f((float)(x + w), (float)(y + h), 0);
   glTexCoord2f(0, 0);
   glVertex3f((float)x, (float)(y + h), 0);
   glEnd();

   if (blend)
      glDisable(GL_BLEND);
   glBindTexture(GL_TEXTURE_2D, 0);
}
