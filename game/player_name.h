/* player_name: a player's name as the local high-score table and the world table keep it.
   In the rules library, so that the game and the score server clean names alike. */
#ifndef SNOWHOLD_GAME_PLAYER_NAME_H
#define SNOWHOLD_GAME_PLAYER_NAME_H

enum { PLAYER_NAME_MAX = 16 }; /* characters of a name */

/* The name as the table and the screen can hold it: tabs, line ends and other control
   characters become blanks, each non-ASCII character (a UTF-8 sequence, or a stray byte
   of 128 and above) becomes '?', blanks are trimmed at both ends and runs of them folded
   into one, and the rest is cut to 16 characters. "PLAYER" when nothing is left; a null
   name counts as empty. */
void clean_player_name(const char *raw, char out[PLAYER_NAME_MAX + 1]);

#endif
