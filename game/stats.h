/* stats: the level loop's figures for each second (drawing steps, logic steps, logic steps
   dropped to catch up, processor use), printed by --stats and shown by F3, and the frame
   log a developer asks for with SNOWHOLD_FRAME_LOG. The shell owns the record for the run;
   the level loop counts into it on the level clock's readings. */
#ifndef SNOWHOLD_GAME_STATS_H
#define SNOWHOLD_GAME_STATS_H

#include <stdint.h>
#include <stdio.h>

#include <allegro.h>

typedef struct FRAME_STATS {
   int frames, logic, dropped; /* steps in the second under way */
   int64_t second_start;       /* counter tick where it began; -1 until a level's first pass */
   int64_t cpu_start_nsec;     /* the process's processor time then */
   FILE *out;                  /* a line per second goes here; null: none (no --stats) */
   int shown;                  /* TRUE while F3 has the figures on the screen */
   int f3_was_held;            /* F3 at the pass before, so that holding it toggles once */
   char figures[80];           /* the last whole second's figures; "" before one */
   FILE *frame_log;            /* the level clock in microseconds at each drawing step; or null */
} FRAME_STATS;

/* Empty figures, nothing shown; lines go to `out` (null for none), no frame log. */
void init_frame_stats(FRAME_STATS *stats, FILE *out);

/* Opens `path` for the frame log, truncated. FALSE, with one line on stderr, when it
   cannot be opened. */
int open_frame_log(FRAME_STATS *stats, const char *path);

/* Closes the frame log, if any. */
void deinit_frame_stats(FRAME_STATS *stats);

/* A level starts: its first pass begins a new second. What was counted is dropped. */
void restart_frame_stats(FRAME_STATS *stats);

/* The start of a pass, at counter tick `now`: once a second has passed since the second
   under way began, prints
      stats: frames=N logic=N dropped=N cpu=X.X%
   (cpu: processor time of the whole process over that second, per cent of one core),
   keeps the figures for the screen and begins the next second. A line that cannot be
   written ends the printing, with one line on stderr; the game goes on. F3 going down
   toggles the figures on the screen. */
void begin_stats_pass(FRAME_STATS *stats, int64_t now, int f3_held);

/* A logic step ran, after `dropped` missed ones were skipped. */
void count_logic_step(FRAME_STATS *stats, int dropped);

/* A drawing step ran in the pass that read the level clock at tick `now`. */
void count_drawing_step(FRAME_STATS *stats, int64_t now);

/* While F3 shows them, the last second's figures in the bottom-left corner of bmp. */
void draw_frame_stats(BITMAP *bmp, const FRAME_STATS *stats, int colour);

#endif
