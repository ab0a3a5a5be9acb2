/* intro: the title sequence before the first level, swaying lines of text over sparks
   from the corners. It borrows the buffer it draws into and the quit flag. */
#ifndef SNOWHOLD_GAME_INTRO_H
#define SNOWHOLD_GAME_INTRO_H

#include <allegro.h>

/* The nine lines of the intro, row 0 leading the block down the screen. */
static const char intro_text[9][80] = {
   "...FROSTMOOT 2007..",
   "...PROTECT THE WORKSHOP...",
   "...AN AMAZING AMOUNT OF SNOW IS COMING...",
   "...BE QUICK  ! ...",
   "...FEATURING SANTA, MAD SNOWBALLS, PARTICLE EFFECT...",
   "...SAVE CHRISTMAS !...",
   "...ENJOY THE GAME !...",
   "...HAPPY CHRISTMAS TO YOU !...",
   "...PRESS ESC TO CONTINUE...",
};

/* The intro: swaying text and corner sparks on `bmp` until Escape or *quit; then a pause
   of one second. While a replay plays back it is neither drawn nor paused. TRUE. */
int proceed_intro(BITMAP *bmp, int *quit);

/* The same intro, which also ends when the player has done nothing (no key, button or
   move of the pointer) for idle_ms of real time (0: never; nor while a replay plays
   back): FALSE then, at once, and the intro's sparks are gone. TRUE when it was left. */
int proceed_intro_until_idle(BITMAP *bmp, int *quit, int idle_ms);

#endif
