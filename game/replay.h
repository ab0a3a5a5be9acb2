/* replay: a recorded game as a file: the settings that change play, then every clock
   reading and input snapshot in the order the game made them, with level-state checksums
   along the way, then the final result. A writer owns its open file until it finishes or
   is destroyed; a reader owns a checked copy of the file's bytes. docs/replay-format.md
   gives the layout byte by byte. */
#ifndef SNOWHOLD_GAME_REPLAY_H
#define SNOWHOLD_GAME_REPLAY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "game/input.h"
#include "support/common.h"

/* The version of the layout this game writes and the only one it reads. */
enum { REPLAY_FORMAT_VERSION = 1 };

enum {
   REPLAY_NAME_MAX = 31,           /* longest game version or setting key, in bytes */
   REPLAY_SETTINGS_MAX = 32,       /* most settings in one file */
   REPLAY_PERIOD_MAX = 64,         /* farthest a run may look back for the events it repeats */
   REPLAY_SLOTS = 8,               /* clock readings after an input snapshot predicted apart */
   REPLAY_SHAPES = 16,             /* passes told apart by how many readings they had */
   REPLAY_EVENTS_MAX = 100000000,  /* most events in one file: over a day of play */
   REPLAY_FILE_MAX = 256 << 20     /* largest file a reader takes, in bytes */
};

/* The kinds of event in the stream; REPLAY_END once a reader has handed back the last. */
enum { REPLAY_TIME, REPLAY_INPUT, REPLAY_CHECK, REPLAY_END };

/* One setting that changes play, e.g. {"logic_rate", 10000}. A key is 1 to
   REPLAY_NAME_MAX of a-z, 0-9 and '_'. */
typedef struct REPLAY_SETTING {
   char key[REPLAY_NAME_MAX + 1];
   int64_t value;
} REPLAY_SETTING;

/* How the recorded game ended, as the game record held it on the end screen. */
typedef struct REPLAY_RESULT {
   int level;
   int score;
   int life;
   int shots;
   int busted; /* snowballs burst in the last level played */
} REPLAY_RESULT;

/* One event of the stream; only the fields of its kind mean anything. */
typedef struct REPLAY_EVENT {
   int kind;        /* REPLAY_TIME, REPLAY_INPUT or REPLAY_CHECK */
   int64_t ticks;   /* TIME: what hires_counter_now() returned, 10 MHz ticks */
   INPUT input;     /* INPUT: the snapshot take_input() made */
   int64_t step;    /* CHECK: the logic step the level state was summed at, 0 or more */
   uint64_t state;  /* CHECK: the caller's 64-bit sum of the level state */
} REPLAY_EVENT;

/* One event as the stream holds it: its difference from what the events before it
   predict. Two events with equal codes are one repetition apart. */
typedef struct REPLAY_CODE {
   int kind;
   unsigned changed; /* INPUT: which fields differ from the previous snapshot, bit per field */
   uint64_t v[6];    /* TIME: [0] the residual; INPUT: the changed fields' differences in
                        field order; CHECK: [0] the step's advance, [1] the state */
} REPLAY_CODE;

/* What writer and reader both know after the same events: the predictions and the
   recent codes a run repeats. A pass is what lies between two input snapshots. A clock
   reading is predicted to advance as much as the reading at its place in the pass (its
   slot) did the last time the two passes before had as many readings as now: that tells
   a logic pass from a drawing pass, and each piece of work between two readings from the
   others. */
typedef struct REPLAY_CODER {
   int64_t index;                       /* events so far */
   uint64_t ticks;                      /* the latest clock reading */
   uint64_t advance[REPLAY_SHAPES][REPLAY_SHAPES][REPLAY_SLOTS]; /* [shape[0]][shape[1]][slot] */
   int shape[2];                        /* readings in the pass before and the one before
                                           that, at most REPLAY_SHAPES - 1 */
   int readings;                        /* readings in this pass so far, at most REPLAY_SHAPES - 1;
                                           the slot is this, at most REPLAY_SLOTS - 1 */
   INPUT input;                         /* the latest snapshot; all zero at the start */
   uint64_t step;                       /* the latest checksum's logic step */
   REPLAY_CODE history[REPLAY_PERIOD_MAX]; /* code of event i at [i % REPLAY_PERIOD_MAX] */
} REPLAY_CODER;

/* ---- writing ------------------------------------------------------------------------- */

typedef struct REPLAY_WRITER {
   FILE *file;                    /* the temporary file; null once finished or failed */
   char file_name[4096];          /* where the finished file goes */
   char temp_name[4096 + 8];      /* file_name with a unique suffix, removed unless finished */
   REPLAY_CODER coder;
   int run_period;                /* 0, or the period of the run being counted */
   uint64_t run_length;           /* events in that run so far */
   int64_t bytes;                 /* written to the file so far */
   int64_t byte_limit;            /* the most the file may grow to: REPLAY_FILE_MAX */
   uint32_t streak[REPLAY_PERIOD_MAX + 1]; /* [p]: latest events equal to those p before */
   int finished;                  /* TRUE once the file is in place */
   char error[320];               /* the first failure, one line; "" while all is well */
} REPLAY_WRITER;

/* Starts a replay that finish_replay_writer will put at file_name; until then it is
   written under a temporary name beside it. game_version is 1 to REPLAY_NAME_MAX
   printable characters; the settings (count 0 to REPLAY_SETTINGS_MAX, keys distinct)
   are written at once. Null, with the reason in reason[0..reason_size-1] (when reason is not
   null), for bad arguments or a file that cannot be made. */
REPLAY_WRITER *create_replay_writer(const char *file_name, const char *game_version,
                                    const REPLAY_SETTING *settings, int count, char *reason,
                                    size_t reason_size);

/* Appends one event; a checksum's step is 0 or more and never below the one before.
   FALSE, with writer->error set, for a step that is, and when the writer failed before,
   has finished, is over REPLAY_EVENTS_MAX events or writer->byte_limit bytes, or cannot
   write; every later call then gives FALSE too, the temporary file is removed and the
   file is never put in place. */
int record_replay_time(REPLAY_WRITER *writer, int64_t ticks);
int record_replay_input(REPLAY_WRITER *writer, const INPUT *in);
int record_replay_check(REPLAY_WRITER *writer, int64_t step, uint64_t state);

/* Writes the result and the checksum, flushes the file to disk and renames it to
   file_name, replacing any file there. FALSE (a file over REPLAY_FILE_MAX bytes too), with writer->error set and the temporary
   file removed, when anything failed now or before. */
int finish_replay_writer(REPLAY_WRITER *writer, const REPLAY_RESULT *result);

/* Closes and removes the temporary file of a writer that did not finish, then frees the
   writer. Null is fine. */
void destroy_replay_writer(REPLAY_WRITER *writer);

/* ---- reading ------------------------------------------------------------------------- */

typedef struct REPLAY_READER {
   unsigned char *data;           /* the whole file */
   size_t size;
   char game_version[REPLAY_NAME_MAX + 1];
   int setting_count;
   REPLAY_SETTING settings[REPLAY_SETTINGS_MAX];
   REPLAY_RESULT result;
   int64_t event_count;           /* events in the stream */
   int64_t index;                 /* the next event's number, from 0; event_count at the end */
   size_t stream_start;           /* offset of the first event */
   size_t pos;                    /* offset of the next token */
   REPLAY_CODER coder;
   int run_period;                /* 0, or the period of the run being handed back */
   uint64_t run_left;             /* events of that run still to come */
   REPLAY_EVENT next;             /* the event at index, decoded ahead; kind REPLAY_END after the last */
} REPLAY_READER;

/* Reads a whole replay and checks all of it: magic, format version, length, checksum,
   header, every event, the result. When game_version is not null, a file recorded by
   another game version is refused too. Null, with a one-line reason (e.g.
   "truncated: 120 of 340 bytes"), for any file that fails. */
REPLAY_READER *create_replay_reader(const char *file_name, const char *game_version, char *reason,
                                    size_t reason_size);

/* The bytes of a replay file, checked for nothing but where they come from: a regular
   file of at most REPLAY_FILE_MAX bytes (opened without blocking, so a named pipe is
   refused, not waited on), or, for a null file_name, the standard input read to its end.
   TRUE with a block the caller frees in *data and its length in *size; FALSE, with a
   one-line reason (e.g. "not a file", "larger than N bytes") and *data null. */
int read_replay_bytes(const char *file_name, unsigned char **data, size_t *size, char *reason, size_t reason_size);

/* The same from size bytes at data, which are copied. */
REPLAY_READER *create_replay_reader_from_memory(const void *data, size_t size, const char *game_version,
                                                char *reason, size_t reason_size);

/* The value of the setting named key: TRUE with *value, or FALSE when the file has none. */
int find_replay_setting(const REPLAY_READER *reader, const char *key, int64_t *value);

/* Hands back the next event and moves on: TRUE, or FALSE (event->kind REPLAY_END) after
   the last. */
int next_replay_event(REPLAY_READER *reader, REPLAY_EVENT *event);

/* Back to the first event, as the reader was made. */
void rewind_replay_reader(REPLAY_READER *reader);

/* The kind of the next event: REPLAY_TIME, REPLAY_INPUT, REPLAY_CHECK or REPLAY_END. */
static inline int peek_replay_kind(const REPLAY_READER *reader)
{
   return reader->next.kind;
}

/* The next event when it is what the game asks for: a clock reading (*ticks), an
   input snapshot (*in), or a checksum equal to step and state. Otherwise FALSE, nothing
   is handed back or consumed, and reader->index is the number of the event where the
   game and the recording part. */
int take_replay_time(REPLAY_READER *reader, int64_t *ticks);
int take_replay_input(REPLAY_READER *reader, INPUT *in);
int take_replay_check(REPLAY_READER *reader, int64_t step, uint64_t state);

/* Frees the reader. Null is fine. */
void destroy_replay_reader(REPLAY_READER *reader);

#endif
