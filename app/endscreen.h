/* endscreen: what follows the last level until the program ends: the end screen's lines
   (draw_end_screen), and below them the high-score table, into which a qualifying game
   is entered at once and highlighted, its name open to retyping, with the game's replay
   kept beside the table for the entry. It borrows the game record and its buffer; the
   table lives only while the screen shows. */
#ifndef SNOWHOLD_APP_ENDSCREEN_H
#define SNOWHOLD_APP_ENDSCREEN_H

#include <string>

#include "game/game.h"
#include "app/highscores.h"

/* Draws the losing or the winning screen into the buffer. The winning screen is drawn
   exactly when the tenth level was won (game_is_won: done 0, life above 0, level past
   10); it lowers level by 1 to show the last level won. TRUE for the winning screen. */
int draw_end_screen(GAME_ENV *env, int done);

/* The table drawn into `b` from y = 200 down: a row per entry, the row `highlight`
   (-1 for none) in yellow with `typed` (null: the entry's own name) and a cursor, and a
   line telling how to keep a new name. */
void draw_highscores(BITMAP *b, const HIGHSCORE_TABLE *t, int highlight, const char *typed);

/* The login name of the user running the game, for the first high score; "" when none
   is known. */
const char *login_name(void);

/* Draws the end screen (`done` as draw_end_screen takes it), loads the table from
   highscores_file_path, enters the game under the remembered name (the login name when
   none is), saves, and shows it all until a fresh press of Escape (one held since
   before does not count; nor does the quit flag). Meanwhile typed keys edit the entry's
   name and Enter saves it (and remembers it); M, N and F11 work. When the game is
   entered, its replay (`replay_file`; "" for none) is copied into the replays folder
   under the entry's name (highscore_replay_name), renamed with it, and the replay of the
   entry that dropped out is deleted. Notices about the files go to stderr. */
void run_end_screen(GAME_ENV *env, int done, const std::string &replay_file);

/* The replays beside the table at table_path (highscore_replays_dir) once the table,
   `before` the game was entered and `t` with it at `entry`, is saved: a copy of
   replay_file ("" for none) under the entry's name, and the replay of the entry that
   dropped out (the last of a full table before) deleted, unless an entry still in the
   table has its name. Notices go to stderr. */
void keep_entry_replay(const std::string &table_path, const HIGHSCORE_TABLE *before, const HIGHSCORE_TABLE *t,
                       int entry, const std::string &replay_file);

/* The end screen of a replay watched to its end: its lines as the game showed them,
   without the table (nothing is entered, saved or switched), until a fresh Escape. */
void run_replay_end_screen(GAME_ENV *env, int done);

#endif
