/* verify: a replay played to its end with no window, no sound and no player file, as fast
   as the processor allows, and what that proves. It borrows the game's global state for the
   length of one verification; the report is the caller's. */
#ifndef SNOWHOLD_GAME_VERIFY_H
#define SNOWHOLD_GAME_VERIFY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

/* The result of one verification. */
typedef struct VERIFY_REPORT {
   int valid;               /* TRUE when the game played back to the recorded result */
   std::string reason;      /* why not, one line; "" when valid */
   int score, level, life, shots, busted; /* the result (the recorded one when valid) */
   int jumped;              /* TRUE for an S+T game */
   int64_t steps;           /* logic steps played */
   double game_seconds;     /* game time the replay spans */
   std::string game_version;/* as recorded */
   int draw_rate, logic_rate, cpu_mode; /* as recorded */
   std::string sha256;      /* of the file's bytes, lower-case hex */
} VERIFY_REPORT;

/* Starts Allegro without a display, once per process (later calls give the first answer),
   and loads the game's data. FALSE with the reason. */
int start_verifier(std::string *why);

/* Plays the replay in `data` (size bytes, at most REPLAY_FILE_MAX) to its end. TRUE when it
   proved valid; otherwise report->reason says why. Not reentrant: one verification at a
   time in a process (the game's state is global). */
int verify_replay(const void *data, size_t size, VERIFY_REPORT *report);

/* One JSON object on one line (no line end): file, valid, reason (when not valid), score,
   level, life, shots, busted, steps, game_seconds, game_version,
   rates {draw_usec, logic_usec, cpu_mode}, sha256, jumped. */
std::string verify_report_json(const std::string &file, const VERIFY_REPORT *report);

/* The largest replay a world table takes, in bytes: the game sends none bigger and the
   server refuses a bigger body. */
enum { TABLE_REPLAY_MAX = 1 << 20 };

/* TRUE for a game a world table takes: valid, played with the shipped rates (config.txt's
   20000 and 10000) and not an S+T game. */
int is_table_game(const VERIFY_REPORT *report);

#endif
