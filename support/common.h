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

/* Application status shared between threads: 1000 (the fallback) or 1001..1004. */
typedef struct PROCESS {
   int status;
   pthread_mutex_t lock; /* guards status */
} PROCESS;

/* A log file that several threads may write to without interleaving. */
typedef struct TS_LOG {
   pthread_mutex_t lock; /* serialises the writes */
   FILE *stream;         /* null when the file could not be opened */
} TS_LOG;

int GetAppStatus(PROCESS *proc);
int SetAppStatus(PROCESS **proc, int new_status);
int open_safe_logging(TS_LOG **log, const char *file_name, const char *open_mode);
int write_safe_log(TS_LOG *log, const char *format, ...);
int close_safe_logging(TS_LOG *log);

/* Applies at most one waiting key of Allegro's keyboard buffer to a text field. */
void get_keyboard(char *string, int *count, int min, int max);

/* Writes "( target *)malloc( type * sizeof( count ) ) Error at line L of F \n" to stderr. */
void report_no_memory(const char *target, const char *type, int count, int line, const char *file);

/* Writes "Free( target ) already done or NULL at line L of F \n" to stderr. */
void report_double_free(const char *target, int line, const char *file);

#endif
