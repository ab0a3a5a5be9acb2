/* pause: a level held still by P, F1, a loss of the keyboard focus or of a gamepad. The
   last frame stays, dimmed, under "PAUSED - PRESS P", the controls (F1) or
   "Gamepad disconnected"; the music is held; and
   when play resumes the level clock and the stores' timers start afresh, so that no time
   has passed for the level: no step is caught up and every countdown goes on where it
   stopped. It borrows the level, the game record and its buffer. */
#ifndef SNOWHOLD_GAME_PAUSE_H
#define SNOWHOLD_GAME_PAUSE_H

#include "game/snowattack.h"

/* What the held frame shows. */
enum { PAUSE_PLAIN, PAUSE_HELP, PAUSE_PAD_LOST };

/* Holds the level until a fresh P (or a fresh F1 over the controls, or a fresh click
   over a lost gamepad's notice; F1 over the other views shows the controls), taking level->input every 10 ms and calling
   snowattak_pass_hook before each. M, N and F11 work meanwhile. Escape or the quit flag
   end the hold with SNOWATTAK_OVER; a resume gives SNOWATTAK_GOES_ON. */
int hold_snowattak(SNOWATTAK *level, GAME_ENV *env, int view, const int *done);

/* Looks at the snapshot the level just took (level->input) against the one before:
   a fresh P, a fresh F1, the focus gone away since (or away when the level starts,
   its snapshot before being all zero), or a gamepad pulled out (INPUT_PAD_LOST) holds
   the level (hold_snowattak). Its result, or
   SNOWATTAK_GOES_ON when nothing asked for a hold; *held is then FALSE, else TRUE. */
int hold_snowattak_if_asked(SNOWATTAK *level, GAME_ENV *env, const INPUT *before, const int *done, int *held);

#endif
