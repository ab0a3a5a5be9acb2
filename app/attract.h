/* attract: what the game does when its intro is left alone: it plays the demos shipped
   with the data (the .replay files of DATA/DEMOS) in turn, as a replay is watched, with a blinking
   "DEMO" and no sound effects, until any key or button brings the intro back. It borrows
   the game record, its buffer and the close button's flag; it writes no player file. */
#ifndef SNOWHOLD_APP_ATTRACT_H
#define SNOWHOLD_APP_ATTRACT_H

#include <string>
#include <vector>

#include "game/game.h"

/* How long the intro may be left alone before a demo plays. */
enum { ATTRACT_IDLE_MS = 20000 };

/* The demos in the data folder, in name order; none when the folder is missing. */
std::vector<std::string> list_demos(void);

/* Plays the demo `path` in env's buffer at its recorded speed, then waits until every key
   and button is up, so that the press that ended it reaches nothing else. The game
   record is as it was afterwards. FALSE when the demo cannot be played (said once on
   stderr). */
int play_demo(const std::string &path, GAME_ENV *env, const volatile int *close_clicked);

#endif
