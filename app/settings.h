/* settings: what the player chose and the game remembers between runs, kept in
   settings.cfg in the player's configuration folder and read and written with Allegro's
   configuration-file functions (inside push_config_state / pop_config_state, so that
   Allegro's own configuration stays as it was). Keys: scale, fullscreen, music, sounds,
   name, score_server; other keys and comments in the file are kept as they are. */
#ifndef SNOWHOLD_APP_SETTINGS_H
#define SNOWHOLD_APP_SETTINGS_H

#include <string>

#include "app/highscores.h"

enum { SETTINGS_SERVER_MAX = 255 }; /* characters of score_server */

typedef struct SETTINGS {
   int scale;      /* 1..4: the window is scale times 800 x 600 */
   int fullscreen; /* 1 full screen, 0 a window, -1 not chosen: config.txt's driver decides */
   int music;      /* 1 on, 0 off */
   int sounds;     /* sound effects: 1 on, 0 off */
   char name[HIGHSCORE_NAME_MAX + 1]; /* for the high scores, cleaned; "" not chosen yet */
   char score_server[SETTINGS_SERVER_MAX + 1]; /* the world table's http:// or https://
                                                   address; "" (the default): nothing is sent */
   int demo;       /* 1: the intro left alone plays the demos; 0 never (read, never written) */
} SETTINGS;

/* The text the shell gave override_config_data (or null for none). Allegro sends every
   configuration write to its override while one is set: the settings' reads and writes
   lift it for their length and set this text again afterwards. */
void keep_settings_override(const char *data);

/* Scale 1, full screen not chosen, music and sounds on, no name, no score server. */
void init_settings(SETTINGS *s);

/* $XDG_CONFIG_HOME/snowhold/settings.cfg (support/paths); "" when no home is known. */
std::string settings_file_path(void);

/* Reads the file into *s, a missing key keeping what *s held. TRUE when it was read or
   does not exist. A damaged file (a NUL byte, a line that is neither blank, a comment, a
   [section] nor key = value, or a known key whose value is out of range: scale 1 to 4,
   the switches 0/1, yes/no, on/off or true/false, score_server empty or an http:// or
   https:// address of at most 255 printable characters without blanks) is ignored whole: *s is left as it
   was, *notice gets one line, and FALSE. */
int load_settings(SETTINGS *s, const std::string &path, std::string *notice);

/* Writes the six keys into the file, making its folder when needed, through a temporary
   file and a rename; a damaged file is first set aside as settings.cfg.bad. FALSE with a
   one-line *notice when it cannot be written; the old file is then as it was. */
int save_settings(const SETTINGS *s, const std::string &path, std::string *notice);

#endif
