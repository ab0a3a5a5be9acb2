/* The configuration step's messages, for a player who reads no standard output.
   load_config_file and configure_game, the step itself, are in game.h. */
#ifndef SNOWHOLD_GAME_CONFIG_H
#define SNOWHOLD_GAME_CONFIG_H

/* Shows what the last configuration step said (its warnings, or the fatal message) in one
   message box, when standard output is not a terminal and so may be read by nobody; then
   forgets it. Allegro must be up. */
void show_config_said(void);

#endif
