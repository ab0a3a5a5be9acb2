/* get_time: three clocks behind one init_time/deinit_time pair: seconds from the
   monotonic counter, whole seconds from the calendar clock, and the processor's raw
   time-stamp counter. State lives in this unit; nothing allocates, nothing locks.
   Errors go as text to get_time_error_function, which the host program installs. */
#ifndef SNOWHOLD_COLLISION_GET_TIME_H
#define SNOWHOLD_COLLISION_GET_TIME_H

#include <stdint.h>

/* Receives this unit's error messages; null (the start value) drops them. The texts are
   "get_time - init_time() called repeatedly w/o deinit_time()",
   "get_time - deinit_time() called without init_time()" (both without a line break) and
   "Windows Performance Counter failed\n" when the monotonic counter cannot be read. */
extern void (*get_time_error_function)(const char *message);

/* Starts every clock from zero. Calls pair with deinit_time; an 8-bit nesting count
   (wrapping) reports an init_time while already initialised, then carries on. The
   counter behind get_time_s is CLOCK_MONOTONIC in nanoseconds (frequency 1e9), so
   there is no frequency to read and no frequency failure. */
void init_time(void);

/* Stops the seconds clock: it reads the negated zero point (a negative number) until
   the next init_time. An unmatched call is reported, then carries on. */
void deinit_time(void);

/* Seconds since init_time, with nanosecond steps; 0 before the first init_time. A failed
   counter read is reported and reads as the all-ones 64-bit count. */
double get_time_s(void);

/* Whole seconds since init_time, from the calendar clock. */
int get_time(void);

/* The calendar time, time(NULL), in seconds. */
int libc_get_time(void);

/* The raw time-stamp counter (rdtsc on x86); elsewhere the monotonic clock in
   nanoseconds. Not reset by init_time. */
uint64_t get_time_ticks(void);

/* Seconds per time-stamp tick, measured as get_time_s over the ticks since init_time.
   Meaningful only after init_time and some elapsed time. */
double get_time_tick_period(void);

/* Yields nothing; always 0. */
int idle(void);

#endif
