/* highscores: the table of the ten best games and its file, highscores.txt in the
   player's data folder: one entry a line, "score<TAB>level<TAB>YYYY-MM-DD<TAB>name",
   best first. The caller holds the table; the file is replaced whole on every save, and
   one that cannot be read as a table is set aside, never overwritten. */
#ifndef SNOWHOLD_APP_HIGHSCORES_H
#define SNOWHOLD_APP_HIGHSCORES_H

#include <string>

#include "game/player_name.h" /* clean_player_name */
#include "support/common.h"      /* TRUE, FALSE */

enum {
   HIGHSCORE_ENTRIES = 10, /* entries kept */
   HIGHSCORE_NAME_MAX = PLAYER_NAME_MAX /* characters of a name */
};

typedef struct HIGHSCORE {
   int score;
   int level;                         /* the level reached, 1..10 */
   char date[11];                     /* YYYY-MM-DD */
   char name[HIGHSCORE_NAME_MAX + 1]; /* as clean_player_name leaves it */
} HIGHSCORE;

typedef struct HIGHSCORE_TABLE {
   int count;                            /* 0..HIGHSCORE_ENTRIES */
   HIGHSCORE entries[HIGHSCORE_ENTRIES]; /* best first; among equal scores the older first */
} HIGHSCORE_TABLE;

/* Reads the file's text into *t. FALSE, with the reason in *why and *t empty, for
   anything this program would not have written: a line that is not four tab-separated
   fields (a score of 0 to 999999999, a level of 1 to 10, a day on the calendar, a clean
   name), an empty
   line, or more than ten entries. Entries out of order are sorted. "" is an empty table. */
int parse_highscores(const std::string &text, HIGHSCORE_TABLE *t, std::string *why);

/* The file's text for the table: one line per entry, each ending in '\n'. */
std::string format_highscores(const HIGHSCORE_TABLE *t);

/* Puts the entry below every entry of an equal or better score, dropping the eleventh.
   Its index, or -1 when it does not make the table (which is then unchanged). */
int insert_highscore(HIGHSCORE_TABLE *t, const HIGHSCORE *entry);

/* TRUE for a finished game the table may take: it scored above 0 and did not use the S+T
   jump to level 10 (`jumped` non-zero). */
int game_enters_table(int score, int jumped);

/* A finished game, entered when game_enters_table takes it; the name is cleaned. Its
   index, or -1 when not entered. */
int enter_game(HIGHSCORE_TABLE *t, int score, int level, int jumped, const char *date, const char *name);

/* $XDG_DATA_HOME/snowhold/highscores.txt (support/paths); "" when no home is known. */
std::string highscores_file_path(void);

/* The folder the entries' replays are kept in: replays/ beside the table's file. */
std::string highscore_replays_dir(const std::string &table_path);

/* "SCORE-LEVEL-DATE-NAME", with every character of the name but letters, digits, '-' and
   '_' as '_': what entries with replays of one name share. */
std::string highscore_replay_stem(const HIGHSCORE *e);

/* The file name, in that folder, of the replay of entry i: its stem and ".replay", with
   ".2", ".3" ... before ".replay" for the second and later entries of the same stem (a
   form no stem has, so that no name a player types can take another entry's).
   A new entry goes below every entry of its score, and only the last entry drops out, so
   no other entry's name changes when a game is entered. */
std::string highscore_replay_name(const HIGHSCORE_TABLE *t, int i);

/* Reads the table from `path` (support/files: a regular file of at most
   TEXT_FILE_MAX_BYTES); no file is an empty table. A file that cannot be parsed
   is renamed to path.bad (see set_file_aside) and the table starts empty; *notice then
   gets one line saying so, else it is "". TRUE when the table may be saved to `path`;
   FALSE when the file there cannot be read or set aside, and must not be written over. */
int load_highscores(const std::string &path, HIGHSCORE_TABLE *t, std::string *notice);

/* Makes the folder when needed and replaces the file whole. FALSE with a one-line
   *notice when it cannot; the old file is then as it was. */
int save_highscores(const std::string &path, const HIGHSCORE_TABLE *t, std::string *notice);

/* Today's local date as YYYY-MM-DD. */
void today_iso_date(char out[11]);

#endif
