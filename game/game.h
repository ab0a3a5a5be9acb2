/* game: what the rules' units share: the one game record GAME_ENV and the sequence of
   levels that plays a game on it. The program owns the record and its buffer for the
   whole run; levels, screens and a verification borrow them. */
#ifndef SNOWHOLD_GAME_GAME_H
#define SNOWHOLD_GAME_GAME_H

#include <stdint.h>
#include <stdlib.h>

#include <allegro.h>

#include "support/common.h"

/* cpu_mode's values besides a rest time n >= 0 (config.txt line 4): CPU_USE_FULL never
   rests; CPU_USE_IDLE sleeps between steps until the next one is due, and is negative so
   that no rest time can take its value. */
enum { CPU_MODE_FULL = -1, CPU_MODE_IDLE = -2 };

/* The game's frame in game pixels, whatever the display shows it at. */
enum { GAME_FRAME_W = 800, GAME_FRAME_H = 600 };

struct FRAME_STATS;

typedef struct GAME_ENV {
   int score;           /* score of the whole game; never reset */
   int life;            /* the workshop's life; levels follow while it is above 0 */
   int trail_mode;      /* 1: fade the buffer with black of trail_alpha; else clear it */
   int trail_alpha;     /* alpha 0..255 of that black cover */
   int gfx_card;        /* Allegro driver id for gfx_mode: config.txt line 2 */
   int cpu_mode;        /* CPU_MODE_FULL, CPU_MODE_IDLE, or n >= 0: rest(n) after a
                           logic-then-drawing cycle */
   int elapsed_usec;    /* microseconds since the level loop's previous pass */
   int draw_countdown;  /* microseconds until the next drawing step */
   int logic_countdown; /* microseconds until the next logic step */
   int rest_state;      /* 0 nothing yet, 1 a logic step ran, 2 a drawing step followed */
   int draw_rate;       /* microseconds between drawing steps: config.txt line 6 */
   int logic_rate;      /* microseconds between logic steps: config.txt line 8 */
   int level;           /* 1..10; 11 once the tenth level is won */
   int santa_x;         /* Santa's offset from the middle of the screen, pixels */
   int shots;           /* shots fired in the current level (a triple shot counts once) */
   int busted;          /* snowballs burst by cannonballs in the current level */
   BITMAP *buffer;      /* off-screen bitmap of the screen's size; the shell's */
   HI_TIMER timer;      /* the level clock, started by every level */
   int jumped;          /* 1 once the S+T jump to level 10 was used: no high score */
   struct FRAME_STATS *stats; /* where the level loop counts its steps; the shell's, or null */
} GAME_ENV;

/* rand() used as a 15-bit generator (0..32767), whatever the C library's range: every
   random value of the game comes from here. */
static inline int rand15(void)
{
   return rand() & 0x7FFF;
}

/* A position as a pixel coordinate, truncated toward zero. Far-off values are held inside
   the int range, where converting them would be undefined; they stay off any bitmap. */
static inline int to_pixel(double v)
{
   if (!(v > -1e9))
      return -1000000000;
   if (v > 1e9)
      return 1000000000;
   return (int)v;
}

/* Writes the defaults into every field of *env but timer (stats null). The record must
   exist. TRUE. */
int init_game_env(GAME_ENV **env);

/* Clears a bitmap to colour 0. */
void clear(BITMAP *bmp);

/* Puts the buffer on the screen through the program's hook (game/host): at the
   display's scale, flipped in an OpenGL mode. */
void show_buffer(BITMAP *bmp);

/* Plays levels one after another while *done is 0, Escape is up, life is above 0 and
   level is at most 10, storing each level's result (0 won, 1 otherwise) in *done. */
void run_level_sequence(GAME_ENV **env, int *done);

/* TRUE when the game ended with the tenth level won: done 0 (the level sequence was not
   left), life above 0 and level past 10. */
int game_is_won(const GAME_ENV *env, int done);

#endif
