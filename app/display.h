/* display: where the game's 800 x 600 frame is shown: a window or the full screen (a
   pair of Allegro drivers: X11's or OpenGL's), each game pixel as a scale x scale block.
   It owns the mode from open_display to close_display, switches it with F11, and draws a
   short notice over the frame when a switch failed. The frame's bitmap is the caller's. */
#ifndef SNOWHOLD_APP_DISPLAY_H
#define SNOWHOLD_APP_DISPLAY_H

#include <allegro.h>

#include "game/game.h"

enum {
   DISPLAY_W = GAME_FRAME_W, /* the game's frame, whatever the scale */
   DISPLAY_H = GAME_FRAME_H,
   DISPLAY_MAX_SCALE = 4
};

/* The largest scale from 1 up to `scale` at which the frame fits a screen of
   screen_w x screen_h; 1 when even that does not fit, or the size is unknown (0). */
int fitting_scale(int scale, int screen_w, int screen_h);

/* The driver of the same pair showing in a window or on the full screen. X11 and
   OpenGL drivers have their pair; GFX_AUTODETECT and any other driver go to Allegro's
   windowed or full-screen autodetection. */
int windowed_card(int card);
int fullscreen_card(int card);

/* TRUE for a driver that takes the full screen. */
int is_fullscreen_card(int card);

/* Sets the mode: `card`, or the other of its pair when `fullscreen` (0 or 1) says so
   (-1 keeps `card`), at fitting_scale(scale) of the desktop. A mode that cannot be set
   ends the program as gfx_mode does; FALSE when gfx_mode reports no usable display
   switch mode, else TRUE. */
int open_display(int card, int fullscreen, int scale);

/* F11: the other mode of the pair at the same scale. TRUE when it is set; FALSE when it
   could not be, and the old mode is back with a notice that the next frames show. When
   not even the old mode comes back, the program ends with the message of gfx_mode. */
int switch_display(void);

/* switch_display's fuller form: to `card` at the same scale, with the same fallback. */
int _switch_display(int card);

/* TRUE when the mode in use takes the full screen. */
int display_is_fullscreen(void);

/* Copies the frame to the screen, scaled, with the notice over it while one shows,
   and flips in an OpenGL mode. */
void present_frame(BITMAP *frame);

/* Leaves the OpenGL drawing state set by open_display; the mode itself ends with
   allegro_exit. */
void close_display(void);

#endif
