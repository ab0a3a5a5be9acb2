/* replay_session: this run's replay. A recording notes every clock reading and input
   snapshot the game thread makes, through the taps on the counter and the input, into a
   replay file; a playback hands back a file's readings and snapshots in their place, at
   the recorded pace, and says where the game parts from them. It owns the open writer or
   reader from open_ to finish_/end_/close_replay; it borrows the game record. */
#ifndef SNOWHOLD_GAME_REPLAY_SESSION_H
#define SNOWHOLD_GAME_REPLAY_SESSION_H

#include <stdint.h>

#include <string>

#include "game/game.h"
#include "game/replay.h"

/* The logic steps between two checksums of the level state. */
enum { REPLAY_CHECK_STEPS = 1000 };

/* How a playback ended (end_replay_playback). */
enum {
   REPLAY_MATCHED,  /* the game went as recorded, to the same result */
   REPLAY_DIVERGED, /* the game parted from the recording; replay_divergence says where */
   REPLAY_LEFT      /* the watcher left with Escape or the close button */
};

/* ---- recording ------------------------------------------------------------------------ */

/* $XDG_DATA_HOME/snowhold/last.replay (support/paths), where a game is recorded when no
   file is named; "" when no home is known. */
std::string last_replay_path(void);

/* Starts writing a replay of the game about to be played to `path` (under a temporary
   name until it is finished), with env's rates and CPU mode, the generator's seed and a
   check of the generator's first draws from it.
   Nothing is noted before start_replay. FALSE with the reason in *why. */
int open_replay_recording(const std::string &path, const GAME_ENV *env, unsigned seed, std::string *why);

/* Writes the result, puts the file in place and ends the recording. FALSE, with the
   reason in *why (the file is then not written), when this or anything recorded before
   failed. */
int finish_replay_recording(const REPLAY_RESULT *result, std::string *why);

/* ---- playing back --------------------------------------------------------------------- */

/* Reads and checks a replay, and sets env's rates and CPU mode to the recorded ones.
   close_clicked (may be null) is the flag the window's close button sets: it leaves the
   playback. FALSE with the reason in *why for a file that cannot be played (the
   reader's one line, a setting the game needs that is missing, or a C library whose
   generator draws otherwise than the recording's). *notice gets a line for a replay of
   another game version, which is played all the same; else "". */
int open_replay_playback(const std::string &path, GAME_ENV *env, const volatile int *close_clicked,
                         std::string *why, std::string *notice);

/* The same with a reader already made, which the playback owns from here on (it is
   destroyed at once when this gives FALSE). */
int open_replay_playback_from(REPLAY_READER *reader, GAME_ENV *env, const volatile int *close_clicked,
                              std::string *why, std::string *notice);

/* Playback speed: 0 as fast as the game runs (the intro, the tests), else the recorded
   speed times 1, 2 or 4. Starts at 0. While it is not 0, the pace is kept on the real
   clock and Space pauses, 1, 2 and 4 set it, and Escape or the close button leave; at 0
   only leaving is watched. */
void pace_replay_playback(int speed);

/* A demo: any key or mouse button pressed after this call leaves the playback, as
   Escape does (REPLAY_LEFT), and so does the close button. */
void leave_replay_on_any_press(int on);

/* The game has reached its end: stops handing back the recording and judges it against
   the game's result. REPLAY_MATCHED, REPLAY_DIVERGED or REPLAY_LEFT. */
int end_replay_playback(const REPLAY_RESULT *result);

/* After REPLAY_DIVERGED: the number of the recorded event, from 0, where the game parted
   from the recording, and what the game did there, one line. */
int64_t replay_divergence_step(void);
const std::string &replay_divergence(void);

/* ---- both ----------------------------------------------------------------------------- */

/* Seeds the generator with the recorded seed and sets the taps: from here on the game's
   time and input are recorded or played back. */
void start_replay(void);

/* Takes the taps away and drops what is open: a recording not finished leaves no file.
   Safe to call at any time, and more than once; the program calls it at exit. */
void close_replay(void);

/* TRUE while a replay is being played back (between start_replay and its end). */
int replay_is_playing(void);

/* rest(ms), but not while a replay plays back: the recorded clock keeps its pace. */
void rest_unless_replaying(int ms);

/* The game's result as a replay holds it: the end screen's level (the last level won
   after a win), score, life, shots and snowballs burst. `done` as draw_end_screen takes it. */
REPLAY_RESULT replay_result_of(const GAME_ENV *env, int done);

/* ---- what the game's loops tell a recording -------------------------------------------- */

/* A pass of a loop begins: what it reads from here on may be folded. */
void mark_replay_pass(void);

/* The pass since the mark changed nothing but the time: its snapshots (when they equal
   the one recorded before them) and its clock readings are left out, so that the next
   reading counts the time they did. A loop that spins between steps costs nothing then.
   Anything else in the pass (a checksum, a new snapshot) keeps it whole. */
void fold_replay_pass(void);

/* This pass drops the time its clock reading counts (a level that holds), and so would
   drop the time of the passes folded just before it too, which the recording already
   counted: the last of them is written after all, ahead of this pass. */
void unfold_replay_pass(void);

/* The logic steps counted since start_replay, until the next recording or playback opens. */
int64_t replay_logic_steps(void);

/* Counts a logic step. TRUE when the level state is to be summed for a checksum: every
   REPLAY_CHECK_STEPS steps, while a replay is recorded or played back. */
int count_replay_logic_step(void);

/* Records the level state's sum at this step, or compares it with the recorded one. */
void check_replay_state(uint64_t state);

#endif
