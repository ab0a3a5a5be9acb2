/* snowattack: one level of the game. A level owns its pictures, sounds, particle stores
   and masks from set-up to release; it borrows the game record, its buffer and the
   screen, and changes only the game record's fields between levels. */
#ifndef SNOWHOLD_GAME_SNOWATTACK_H
#define SNOWHOLD_GAME_SNOWATTACK_H

#include <allegro.h>

#include <string>

#include "collision/pmask.h"
#include "game/game.h"
#include "game/input.h"
#include "game/particle.h"

/* How a pass or a logic step ends: the level goes on, is won, or is over (lost, or left
   with Escape or the close button). Won and over are proceed_snowattak's results. */
enum { SNOWATTAK_WON = 0, SNOWATTAK_OVER = 1, SNOWATTAK_GOES_ON = 2 };

/* Everything one level makes at its start and releases at its end. Santa's picture and
   mask are pairs indexed by facing: 0 as loaded (looking left), 1 mirrored. */
typedef struct SNOWATTAK {
   BITMAP *workshop_sprite;
   BITMAP *santa_sprite[2]; /* [1] is made from [0], same size, mirrored */
   BITMAP *snowball_sprite;
   BITMAP *snow_sprite;
   BITMAP *ice_sprite;
   BITMAP *cannonball_sprite;
   SAMPLE *shoot_sample;  /* every shot */
   SAMPLE *busted_sample; /* every burst and every loss of life */
   PARTICLE_SYSTEM *flakes;      /* decoration, never hit-tested */
   PARTICLE_SYSTEM *snowballs;
   PARTICLE_SYSTEM *cannonballs;
   PARTICLE_SYSTEM *debris;      /* snow chunks and sparks thrown out by bursts */
   PARTICLE_SYSTEM *ice_blocks;
   PMASK *snowball_mask;
   PMASK *cannonball_mask;
   PMASK *santa_mask[2]; /* indexed by facing, like santa_sprite */
   PMASK *ice_mask;
   int facing;                /* 0 after a move to the left and at the start, 1 after a move right */
   int fire_cooldown;         /* microseconds until the held button fires again */
   double ice_countdown;      /* microseconds until the next ice block */
   double snowball_countdown; /* microseconds until the next snowball */
   double banner_countdown;   /* microseconds for which the level's banner still shows */
   int contact[2];            /* screen pixel written by the last hit test that found one */
   INPUT input;               /* what the player did, taken at the start of every pass */
   struct SNOWBALL_BANDS *bands; /* the cannonball pass's tables, for a full snowball store */
   int64_t clock_carry;       /* the fractions of a microsecond the level clock's readings
                                 dropped, in counter ticks times 1000000 */
} SNOWATTAK;

/* Loads the level's files from DATA/ in the working directory, makes the mirrored Santa,
   the five stores and the five masks, starts the level clock (env->timer) and sets the
   level state for env->level. Anything that cannot be loaded or made is named in a
   message box; what was made is released and the program ends with status 1. */
void init_snowattak(SNOWATTAK *level, GAME_ENV *env);

/* One pass of the level loop, given the microseconds since the previous pass: takes the
   input (level->input, with *done), acts on M, N and F11 (the program's hook, game/host), holds the level
   on P, F1 or a loss of focus (game/pause; the pass then counts no time), counts the
   countdowns down, runs at most one logic step and one drawing step (counting them into
   env->stats when set), rests as cpu_mode asks (after a logic-then-drawing cycle; in
   CPU_MODE_IDLE after every pass, until next_snowattak_step_tick), and looks at Escape
   and the quit flag of that input last.
   SNOWATTAK_WON, SNOWATTAK_OVER or SNOWATTAK_GOES_ON. */
int run_snowattak_pass(SNOWATTAK *level, GAME_ENV *env, int elapsed_usec, const int *done);

/* The logic step: spawning, motion, the four hit passes, then the keys and the mouse
   as level->input holds them.
   Its countdown is the caller's. SNOWATTAK_WON or SNOWATTAK_OVER when a hit pass won or
   lost the level (the rest of the step is skipped), else SNOWATTAK_GOES_ON. */
int run_snowattak_logic(SNOWATTAK *level, GAME_ENV *env);

/* The drawing step: one frame into env->buffer, with the crosshair where level->input
   has the pointer, copied to the screen (flipped in an OpenGL mode). Changes nothing of
   the game. */
void draw_snowattak(SNOWATTAK *level, GAME_ENV *env);

/* Loads and releases every file init_snowattak loads: TRUE when all load, else FALSE with
   "cannot load PATH: why" in *why. For a program that must not end on a missing file. */
int check_snowattak_files(std::string *why);

/* Releases everything init_snowattak made (null members are skipped) and nulls them. */
void deinit_snowattak(SNOWATTAK *level);

/* The level clock and the stores' timers start afresh, so that the time a hold took is
   not the level's: no step is caught up, and every countdown goes on where it stopped. */
void restart_snowattak_clocks(SNOWATTAK *level, GAME_ENV *env);

/* One reading of the level clock (env->timer) in microseconds, with the fractions that
   earlier readings dropped added back once they make a whole microsecond. */
int read_snowattak_clock(SNOWATTAK *level, GAME_ENV *env);

/* The counter tick at which the nearer of the logic and drawing countdowns runs out, as
   read_snowattak_clock counts from the pass's clock reading (env->timer.previous_count);
   that reading's tick when a countdown is out already. */
int64_t next_snowattak_step_tick(const SNOWATTAK *level, const GAME_ENV *env);

/* A 64-bit sum of what the level's future depends on: the game record's counts and
   countdowns, the level's countdowns, clock and input, and every particle of every store.
   Two games that agree in it play on alike. */
uint64_t sum_snowattak_state(const SNOWATTAK *level, const GAME_ENV *env);

/* Plays one level: set-up, passes on the level clock until the level is won (0) or over
   (1), release. */
int proceed_snowattak(GAME_ENV **game, int *done);

/* Null in the game. When set, proceed_snowattak calls it at the start of every pass,
   before the clock is read, and a held level, or one waiting for S and T to go up,
   before every look at its input: a test bot moves the virtual clock and the input there. */
extern void (*snowattak_pass_hook)(SNOWATTAK *level, GAME_ENV *env);

/* TRUE in the game. FALSE while nothing is shown (a verification): the drawing step
   keeps its countdown and draws nothing, which changes nothing of the game. */
extern int snowattak_drawing;

#endif
