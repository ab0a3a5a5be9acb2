/* draw32: the drawing operations the game repeats thousands of times a frame, done
   directly on 32-bit memory bitmaps: the fade to black, masked sprites and small circles.
   Each gives exactly the pixels of the Allegro call it names and takes that call itself
   for any other kind of bitmap (another depth, a video bitmap, or drawing methods of its
   own). Borrows the bitmaps; keeps nothing but one circle shape. */
#ifndef SNOWHOLD_SUPPORT_DRAW32_H
#define SNOWHOLD_SUPPORT_DRAW32_H

#include <allegro.h>

/* The pixels of bmp's clip rectangle become what
      drawing_mode(DRAW_MODE_TRANS); set_alpha_blender();
      rectfill(bmp, 0, 0, bmp->w, bmp->h, makeacol(0, 0, 0, alpha));
   gives, and the drawing mode is solid afterwards, as it is after that sequence. Alpha is
   held to 0..255. With clipping off, the whole bitmap is faded. */
void fade_bitmap(BITMAP *bmp, int alpha);

/* masked_blit(sprite, bmp, 0, 0, x, y, sprite->w, sprite->h): the sprite's pixels other
   than its mask colour, with (x, y) its top-left corner, inside bmp's clip rectangle
   (inside bmp with clipping off). */
void draw_masked_sprite(BITMAP *bmp, BITMAP *sprite, int x, int y);

/* circle(bmp, x, y, radius, colour) in the solid drawing mode: the outline's pixels
   inside bmp's clip rectangle. */
void draw_circle_outline(BITMAP *bmp, int x, int y, int radius, int colour);

#endif
