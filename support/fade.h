/* fade: darkens a bitmap towards black, each pixel exactly as Allegro's alpha blender
   turns it under a translucent black rectangle, but in one pass without a call per
   pixel. Borrows the bitmap; keeps nothing. */
#ifndef SNOWHOLD_SUPPORT_FADE_H
#define SNOWHOLD_SUPPORT_FADE_H

#include <allegro.h>

/* The pixels of bmp's clip rectangle become what
      drawing_mode(DRAW_MODE_TRANS); set_alpha_blender();
      rectfill(bmp, 0, 0, bmp->w, bmp->h, makeacol(0, 0, 0, alpha));
   gives, and the drawing mode is solid afterwards, as it is after that sequence. Alpha is
   held to 0..255. A 32-bit memory bitmap is faded here; any other takes Allegro's way. */
void fade_bitmap(BITMAP *bmp, int alpha);

#endif
