/* pad: gamepads through SDL's game-controller part (no video: Allegro keeps the window,
   the drawing and the sound), read into the input snapshot as the keys, pointer and
   buttons they stand for, so that the rules and the replays see nothing new. It owns
   SDL's controller subsystem and the pads it opened; a test script's pad is borrowed. */
#ifndef SNOWHOLD_APP_PAD_H
#define SNOWHOLD_APP_PAD_H

#include <string>

#include "app/pad_script.h"
#include "game/input.h"

typedef struct PAD_TUNING {
   int deadzone; /* per cent of a stick's travel that does nothing: 0..90 */
   int speed;    /* the crosshair's top speed, per cent of 800 pixels in 0.6 s: 10..400 */
} PAD_TUNING;

/* $XDG_CONFIG_HOME/snowhold/gamecontrollerdb.txt: the player's own SDL mappings; ""
   when no home is known. */
std::string gamepad_mappings_path(void);

/* Starts SDL's game-controller part (SDL leaves SIGINT and SIGTERM alone) with SDL's
   built-in mappings, the player's gamecontrollerdb.txt when there is one, and
   SDL_GAMECONTROLLERCONFIG over both. FALSE, with SDL's reason in *why, when SDL cannot
   start it. *notice gets a line when the player's mappings cannot be used; "" else.
   Pads already plugged in are opened at the first reading. */
int start_pads(const PAD_TUNING *tuning, std::string *why, std::string *notice);

/* Has add_pad_input play the script into its virtual pad first; null for none. */
void set_pad_script(PAD_SCRIPT *script);

/* The input feed (set_input_feed): reads SDL's events once, opens the pads plugged in
   since, and adds to the live reading: the left stick (past half its travel, or past the
   dead zone when that is more) or the d-pad as Left / Right; A or the right trigger (past
   half) as the left button; A as Enter; Start as P, Space and Enter; Back as Escape; Y as
   F1. The right stick moves the crosshair: the pointer in the snapshot is the pad's from
   when it moved until the mouse moves. A pad pulled out sets INPUT_PAD_LOST in the next
   reading. Nothing before start_pads. */
void add_pad_input(INPUT *in);

/* The pads open now. */
int count_pads(void);

/* Closes the pads and stops SDL; start_pads may follow again. */
void stop_pads(void);

#endif
