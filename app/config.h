/* config: the configuration step of start-up, config.txt's eight lines read into the
   game record, and its messages kept for a player who reads no standard output. */
#ifndef SNOWHOLD_APP_CONFIG_H
#define SNOWHOLD_APP_CONFIG_H

#include "game/game.h"

/* Reads the eight lines of a configuration file into gfx_card, cpu_mode, draw_rate and
   logic_rate, showing each warning through allegro_message as its line is judged (on the
   standard output, a text that does not end its line is followed by a line end). Any
   bytes are read: a line is what fgets gives in 1024 bytes.
   FALSE after a fatal message (the file or one of its lines cannot be read), else TRUE. */
int load_config_file(GAME_ENV *env, const char *file_name);

/* The configuration step of start-up: load_config_file on the first config.txt found
   (the working directory, the player's, the installed one: support/paths); a fatal
   problem ends the program with status 0. When the standard output is not a terminal,
   what the step said is shown again in one message box: here, for a fatal problem, with
   Allegro started just for it (where an X display can be opened); else by snowhold_main
   once Allegro is up. */
void configure_game(GAME_ENV **env);

/* Shows what the last configuration step said (its warnings, or the fatal message) in one
   message box, when standard output is not a terminal and so may be read by nobody; then
   forgets it. Allegro must be up. */
void show_config_said(void);

#endif
