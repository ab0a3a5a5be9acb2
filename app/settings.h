/* settings: what the player chose and the game remembers between runs, kept in
   settings.cfg in the player's configuration folder as "key = value" lines, read and
   written through support/files (never through Allegro's configuration, whose writer
   hides its failures). Keys: scale, fullscreen, music, sounds, name, and demo, pad_deadzone, pad_speed and
   score_server,
   which the game only reads; other keys,
   [sections] and comments in the file are kept as they are. */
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
   int demo;       /* 1: the intro left alone plays the demos; 0 never (read, never written) */
   int pad_deadzone; /* per cent of a gamepad stick's travel that does nothing: 0..90 */
   int pad_speed;    /* the crosshair's top speed on a gamepad, per cent of the usual: 10..400 */
   char score_server[SETTINGS_SERVER_MAX + 1]; /* the world table's http:// or https://
                                                   address; "" (the default): nothing is sent */
} SETTINGS;

/* The keys a save changes, bit per key: a game changes only what its player switched. */
enum {
   SETTINGS_KEY_SCALE = 1,
   SETTINGS_KEY_FULLSCREEN = 2,
   SETTINGS_KEY_MUSIC = 4,
   SETTINGS_KEY_SOUNDS = 8,
   SETTINGS_KEY_NAME = 16,
   SETTINGS_KEYS_ALL = 31
};

/* Scale 1, full screen not chosen, music and sounds on, no name. */
void init_settings(SETTINGS *s);

/* $XDG_CONFIG_HOME/snowhold/settings.cfg (support/paths); "" when no home is known. */
std::string settings_file_path(void);

/* Reads the file into *s, a missing key keeping what *s held. TRUE when it was read or
   does not exist. A file that is not a regular file or is larger than
   TEXT_FILE_MAX_BYTES, and a damaged file (a NUL byte, a line that is neither blank, a
   comment, a [section] nor key = value, or a known key whose value is out of range:
   scale 1 to 4, the switches 0/1, yes/no, on/off or true/false, pad_deadzone 0 to 90,
   pad_speed 10 to 400, score_server empty or an http:// or https:// address of at most 255
   printable characters without blanks) is ignored whole: *s is
   left as it was, *notice gets one line, and FALSE. */
int load_settings(SETTINGS *s, const std::string &path, std::string *notice);

/* Writes the `keys` (SETTINGS_KEY_ bits) of *s into the file as it is now, under the lock
   of its folder (support/folderlock), making the folder when needed; every other key
   and line stays as the file holds it, so that two games switching different keys keep
   both. A damaged file is first set aside as settings.cfg.bad. FALSE with a one-line
   *notice naming the file when it cannot be written (another game kept the folder
   locked too long, a file that is not a regular file, a failed write); the old file is
   then as it was. */
int save_settings_keys(const SETTINGS *s, unsigned keys, const std::string &path, std::string *notice);

/* save_settings_keys with all five keys. */
int save_settings(const SETTINGS *s, const std::string &path, std::string *notice);

#endif
