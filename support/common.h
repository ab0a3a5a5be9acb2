/* common: the support library's time keeping (HI_TIMER, PAUSE), the shared application
   status and the thread-safe log, keyboard text input, and the one-line reports of a
   failed allocation or a repeated free that every unit writes through. */
#ifndef SNOWHOLD_SUPPORT_COMMON_H
#define SNOWHOLD_SUPPORT_COMMON_H

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#ifndef TRUE
#define TRUE -1
#define FALSE 0
#endif

/* A high-resolution timer. Every reading returns the time since the previous reading
   (or since start_HiTimer) and moves the reference to the present, whatever its unit.
   The record belongs to whoever embeds it; nothing here allocates. */
typedef struct HI_TIMER {
   int32_t elapsed;        /* result of the latest reading; 0 after start_HiTimer */
   int64_t ticks_per_sec;  /* counter frequency, taken by start_HiTimer */
   int64_t previous_count; /* the reference: counter value at start or previous reading */
   int64_t current_count;  /* counter value of the latest reading */
} HI_TIMER;

/* Starts (or restarts) the measurement. Readings before it mean nothing. */
void start_HiTimer(HI_TIMER *t);

/* Microseconds, milliseconds or whole seconds since the reference; each call moves the
   reference to now, so the remainder of the division is lost. The quotient is computed
   in 64 bits and its low 32 bits are returned: keep readings under 35 minutes apart. */
int32_t get_usec(HI_TIMER *t);
int32_t get_msec(HI_TIMER *t);
int32_t get_sec(HI_TIMER *t);

/* Console prompt: "Press enter to continue...", then waits for one character. */
void PAUSE(void);

/* Application status shared between threads: 1000 (the fallback) or 1001..1004, whose
   meaning is the caller's. SetAppStatus creates the record through a null pointer; from
   then on it is the caller's, who releases it with free_app_status. Create it before
   other threads read it. */
typedef struct PROCESS {
   int status;
   pthread_mutex_t lock; /* guards status */
} PROCESS;

/* A log file that several threads may write to without interleaving. lock exists
   exactly while stream is open. open_safe_logging creates the record through a null
   pointer; close_safe_logging closes the file but keeps the record, and free_safe_log
   (which also closes a log still open) frees it and nulls the caller's pointer. So
   `open, write..., free_safe_log` or `open, write..., close, free_safe_log` leave
   nothing behind. Open, close and free are not locked: no other thread may use the
   record meanwhile. */
typedef struct TS_LOG {
   pthread_mutex_t lock; /* serialises the writes */
   FILE *stream;         /* null when the file could not be opened, and after closing */
} TS_LOG;

/* The status under the lock; 0 for a null record. */
int GetAppStatus(PROCESS *proc);

/* Stores new_status if it is 1001..1004, else 1000. Creates the record first when
   *proc is null (status 1000 until the store). FALSE when proc is null or the record
   cannot be allocated (reported on stderr), else TRUE. */
int SetAppStatus(PROCESS **proc, int new_status);

/* Destroys the record's mutex, frees it and nulls *proc. FALSE (reported on stderr) when
   there is no record. */
int free_app_status(PROCESS **proc);

/* Opens file_name with the fopen mode open_mode into a new record stored in *log.
   -1000 when *log already holds an open log (left as it is); FALSE when *log holds a
   record without a file, a name or mode is null, or the record cannot be allocated;
   FALSE also when the file cannot be opened, with the record left in *log (stream null,
   release it with free_safe_log); TRUE when the file is open. */
int open_safe_logging(TS_LOG **log, const char *file_name, const char *open_mode);

/* Formats like printf into at most 2047 bytes and a terminator, cutting longer text,
   then writes it whole under the lock; no newline is added and nothing is flushed.
   In Allegro's 8-bit ASCII encodings the formatting is Allegro's uvszprintf; in any other
   (UTF-8 before set_uformat(U_ASCII), or 16-bit Unicode) it is the C library's, so the
   bytes pass unchanged. FALSE when the log is null or not open or the write fails. */
int write_safe_log(TS_LOG *log, const char *format, ...);

/* Closes the file and destroys the mutex; the record stays (see free_safe_log) and a
   write to it gives FALSE. FALSE for a null log, or when the final flush failed (the
   log is closed all the same); TRUE otherwise, also for a log that is not open. */
int close_safe_logging(TS_LOG *log);

/* Closes the log if it is still open, frees the record and nulls *log. FALSE when there
   is no record (reported on stderr) or when that closing failed; else TRUE. */
int free_safe_log(TS_LOG **log);

/* Applies at most one waiting key of Allegro's keyboard buffer to a text field and
   returns at once when none waits. *count is the field's character count, kept by the
   caller and normally its text length. A printable key is appended at the end of the
   text while *count is below max and the text, in bytes, leaves room for it within max
   (the caller provides max bytes and a terminator); backspace above min takes back the
   character at *count - 1 (min protects a prompt); 0, tab, Enter and Escape are dropped.
   Keys the current Allegro encoding cannot hold are dropped too. */
void get_keyboard(char *string, int *count, int min, int max);

/* Writes "( target *)malloc( type * sizeof( count ) ) Error at line L of F \n" to stderr. */
void report_no_memory(const char *target, const char *type, int count, int line, const char *file);

/* Writes "Free( target ) already done or NULL at line L of F \n" to stderr. */
void report_double_free(const char *target, int line, const char *file);

#endif
