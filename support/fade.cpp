#include "support/fade.h"

#include <stdint.h>
#include <string.h>

/* Allegro's 32-bit alpha blender over a black source of alpha a weighs the destination
   with n = a + 1 (0 for a = 0), working on the red and blue bytes together in one word:
      rb' = (y - ceil(rb(y) * n / 256)) & 0xFF00FF     g' = (g(y) * (256 - n) / 256) & 0xFF00
   where rb(y) = y & 0xFF00FF. The subtraction lets a borrow from the green byte lower
   red by one; the word form keeps that. Alpha comes out 0. */
static inline uint32_t fade_pixel(uint32_t y, uint32_t n, uint32_t keep)
{
   const uint32_t rb = (y - (((y & 0xFF00FF) * n + 255) >> 8)) & 0xFF00FF;
   const uint32_t g = (((y & 0xFF00) * keep) >> 8) & 0xFF00;
   return rb | g;
}

/* Four pixels at a time in the compiler's vector type (SSE2 on x86-64), so that the
   default -O2 build is as quick as an -O3 one would make the plain loop. */
typedef uint32_t PIXELS4 __attribute__((vector_size(16)));

static void fade_row(uint32_t *row, int count, uint32_t n)
{
   const uint32_t keep = 256 - n;
   int i = 0;
   for (; i + 4 <= count; i += 4) {
      PIXELS4 y;
      memcpy(&y, row + i, sizeof y);
      const PIXELS4 rb = (y - (((y & 0xFF00FF) * n + 255) >> 8)) & 0xFF00FF;
      const PIXELS4 g = (((y & 0xFF00) * keep) >> 8) & 0xFF00;
      y = rb | g;
      memcpy(row + i, &y, sizeof y);
   }
   for (; i < count; i++)
      row[i] = fade_pixel(row[i], n, keep);
}

void fade_bitmap(BITMAP *bmp, int alpha)
{
   alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
   if (!is_memory_bitmap(bmp) || bitmap_color_depth(bmp) != 32) {
      drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
      set_alpha_blender();
      rectfill(bmp, 0, 0, bmp->w, bmp->h, makeacol(0, 0, 0, alpha));
      drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
      return;
   }
   /* rectfill covers the clip rectangle, or the whole bitmap when clipping is off */
   int x0 = 0, y0 = 0, x1 = bmp->w, y1 = bmp->h;
   if (bmp->clip) {
      x0 = bmp->cl;
      y0 = bmp->ct;
      x1 = bmp->cr;
      y1 = bmp->cb;
   }
   const uint32_t n = alpha ? alpha + 1 : 0;
   for (int y = y0; y < y1; y++)
      fade_row((uint32_t *)bmp->line[y] + x0, x1 - x0, n);
   drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
}
