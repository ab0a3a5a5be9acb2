#include "support/draw32.h"

#include <allegro/internal/aintern.h>

#include <stdint.h>
#include <string.h>

#include <vector>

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

/* Bitmaps whose pixels are 32-bit words in bmp->line and whose drawing is Allegro's
   plain one; a bitmap with drawing methods of its own keeps them. */
static int is_plain_32(BITMAP *bmp)
{
   return is_memory_bitmap(bmp) && bitmap_color_depth(bmp) == 32 && bmp->vtable == &__linear_vtable32;
}

/* The rectangle drawing may touch: the clip rectangle, or the whole bitmap. */
static void drawable_area(BITMAP *bmp, int *x0, int *y0, int *x1, int *y1)
{
   if (bmp->clip) {
      *x0 = bmp->cl;
      *y0 = bmp->ct;
      *x1 = bmp->cr;
      *y1 = bmp->cb;
   } else {
      *x0 = 0;
      *y0 = 0;
      *x1 = bmp->w;
      *y1 = bmp->h;
   }
}

void fade_bitmap(BITMAP *bmp, int alpha)
{
   alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
   if (!is_plain_32(bmp)) {
      drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
      set_alpha_blender();
      rectfill(bmp, 0, 0, bmp->w, bmp->h, makeacol(0, 0, 0, alpha));
      drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
      return;
   }
   int x0, y0, x1, y1;
   drawable_area(bmp, &x0, &y0, &x1, &y1);
   const uint32_t n = alpha ? alpha + 1 : 0;
   for (int y = y0; y < y1; y++)
      fade_row((uint32_t *)bmp->line[y] + x0, x1 - x0, n);
   drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
}

/* Where the mask test fails the destination keeps its word; Allegro compares all 32 bits. */
static void copy_masked_row(uint32_t *dst, const uint32_t *src, int count, uint32_t mask)
{
   int i = 0;
   for (; i + 4 <= count; i += 4) {
      PIXELS4 s, d;
      memcpy(&s, src + i, sizeof s);
      memcpy(&d, dst + i, sizeof d);
      const PIXELS4 drawn = (PIXELS4)(s != mask);
      d = (s & drawn) | (d & ~drawn);
      memcpy(dst + i, &d, sizeof d);
   }
   for (; i < count; i++)
      if (src[i] != mask)
         dst[i] = src[i];
}

void draw_masked_sprite(BITMAP *bmp, BITMAP *sprite, int x, int y)
{
   if (!is_plain_32(bmp) || !is_plain_32(sprite)) {
      masked_blit(sprite, bmp, 0, 0, x, y, sprite->w, sprite->h);
      return;
   }
   int x0, y0, x1, y1;
   drawable_area(bmp, &x0, &y0, &x1, &y1);
   const int left = x > x0 ? x : x0;
   const int top = y > y0 ? y : y0;
   const int right = x + sprite->w < x1 ? x + sprite->w : x1;
   const int bottom = y + sprite->h < y1 ? y + sprite->h : y1;
   const uint32_t mask = (uint32_t)bitmap_mask_color(sprite);
   for (int row = top; row < bottom; row++)
      copy_masked_row((uint32_t *)bmp->line[row] + left, (const uint32_t *)sprite->line[row - y] + (left - x),
                      right - left, mask);
}

/* The outline's points relative to its centre, as Allegro's circle plots them; made once
   per radius by letting Allegro draw it. */
typedef struct CIRCLE_SHAPE {
   int radius; /* -1 before the first shape is made */
   std::vector<int> dx, dy;
} CIRCLE_SHAPE;

static const CIRCLE_SHAPE *circle_shape(int radius)
{
   static CIRCLE_SHAPE shape = {-1, {}, {}};
   if (shape.radius == radius)
      return &shape;
   const int side = 2 * radius + 3;
   BITMAP *probe = create_bitmap_ex(32, side, side);
   if (!probe)
      return NULL;
   clear_to_color(probe, 0);
   circle(probe, radius + 1, radius + 1, radius, 1);
   shape.radius = radius;
   shape.dx.clear();
   shape.dy.clear();
   for (int py = 0; py < side; py++)
      for (int px = 0; px < side; px++)
         if (((uint32_t *)probe->line[py])[px]) {
            shape.dx.push_back(px - radius - 1);
            shape.dy.push_back(py - radius - 1);
         }
   destroy_bitmap(probe);
   return &shape;
}

void draw_circle_outline(BITMAP *bmp, int x, int y, int radius, int colour)
{
   /* another drawing mode blends or patterns each point: Allegro's own circle does that */
   const int plain = is_plain_32(bmp) && _drawing_mode == DRAW_MODE_SOLID && radius >= 0 && radius <= 16;
   const CIRCLE_SHAPE *shape = plain ? circle_shape(radius) : NULL;
   if (!shape) {
      circle(bmp, x, y, radius, colour);
      return;
   }
   int x0, y0, x1, y1;
   drawable_area(bmp, &x0, &y0, &x1, &y1);
   for (size_t i = 0; i < shape->dx.size(); i++) {
      const int px = x + shape->dx[i];
      const int py = y + shape->dy[i];
      if (px >= x0 && px < x1 && py >= y0 && py < y1)
         ((uint32_t *)bmp->line[py])[px] = (uint32_t)colour;
   }
}
