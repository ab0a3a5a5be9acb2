/* switches: the keys that work wherever the game looks at its input (M music, N sound
   effects, F11 full screen), applied at once and remembered in the settings file. It
   keeps two copies of the settings: those in force for this run (the file's, with the
   command line's overrides) and those the file holds, to which only what the player
   switched is written, so that an override for one run is never remembered. */
#ifndef SNOWHOLD_APP_SWITCHES_H
#define SNOWHOLD_APP_SWITCHES_H

#include <string>

#include "game/input.h"
#include "app/settings.h"

/* Takes both copies and the file's path ("" saves nothing). A save that fails is said
   once on stderr, and nothing more is saved in this run. */
void start_switches(const SETTINGS *in_force, const SETTINGS *in_file, const std::string &path);

/* The settings in force. */
const SETTINGS *switches_in_force(void);

/* Acts on a fresh press of M, N or F11 in `in` (keys_before: the snapshot before).
   TRUE when the display was set anew, so that the caller shows its frame again. */
int handle_switch_keys(const INPUT *in, unsigned keys_before);

/* Stores a new player name (cleaned) in force and in the file. */
void remember_player_name(const char *name);

#endif
