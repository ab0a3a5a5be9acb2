/* scorefile: the high-score table as its file holds it, with the replays of its entries
   in replays/ beside it, changed by one game at a time. Each change locks the folder
   (support/folderlock), reads the table afresh, changes this game's own entry and no
   other, writes the table back and moves the replays to match, so that two games on one
   account keep both their entries. The caller holds the tables; notices go to stderr. */
#ifndef SNOWHOLD_APP_SCOREFILE_H
#define SNOWHOLD_APP_SCOREFILE_H

#include <string>

#include "app/highscores.h"

/* This game's entry as it was last written: what finds it again in a table another game
   may have changed meanwhile. */
typedef struct SCORE_ENTRY {
   HIGHSCORE entry;
   int rank; /* 1 for the first of the rows equal to it, 2 for the second ...; 0: not entered */
} SCORE_ENTRY;

/* Under the lock: reads the table at path into *t (a damaged one is set aside), enters
   the game (enter_game), writes the table, and keeps replay_file ("" for none) for the
   entry (keep_entry_replay). *mine is the entry as written; rank 0 when nothing is
   written. *index is the game's row in *t, or -1 when it is not entered. FALSE with a
   one-line *notice when the table cannot be read, locked or written: the game is then
   entered in *t (what was read, or an empty table) for the screen alone. */
int enter_game_in_file(const std::string &path, int score, int level, int jumped, const char *date,
                       const char *name, const std::string &replay_file, HIGHSCORE_TABLE *t, SCORE_ENTRY *mine,
                       int *index, std::string *notice);

/* Under the lock: reads the table afresh into *t, finds this game's entry (*mine), gives
   it the cleaned `name`, writes the table and moves the replays whose names change.
   *index is the entry's row in *t, or -1 when another game's entries have pushed it out
   of the table (nothing is written then, and TRUE). FALSE with a one-line *notice when
   the table cannot be read, locked or written; *t is then as it was. */
int rename_entry_in_file(const std::string &path, SCORE_ENTRY *mine, const char *name, HIGHSCORE_TABLE *t,
                         int *index, std::string *notice);

/* The replays beside the table at table_path (highscore_replays_dir) once the table,
   `before` the game was entered and `t` with it at `entry`, is saved: the replay of the
   entry that dropped out (the last of a full table before) deleted, unless an entry
   still in the table has its name, and a copy of replay_file ("" for none) put under the
   entry's name, never over a file that is there. Notices go to stderr. */
void keep_entry_replay(const std::string &table_path, const HIGHSCORE_TABLE *before, const HIGHSCORE_TABLE *t,
                       int entry, const std::string &replay_file);

#endif
