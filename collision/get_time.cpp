/*
 * Measures time from the moment init_time runs, using three clocks: seconds from the monotonic
 * nanosecond counter, whole calendar seconds from time(), and raw ticks from the processor's
 * time-stamp counter on x86 (the same nanoseconds elsewhere). init_time stores each clock's zero
 * point, so it must come before the readers; deinit_time clears the period. Problems are passed to
 * get_time_error_function when one is set.
 */
#include "collision/get_time.h"

#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

void (*get_time_error_function)(const char *message);

static double seconds_period;     /* seconds per counter step; 0 outside init/deinit */
static double seconds_zero;       /* counter reading times the period at init_time */
static int calendar_zero;         /* time(NULL) at init_time */
static uint64_t tick_zero;        /* time-stamp counter at init_time */
static uint8_t nesting;           /* init_time raises it, deinit_time lowers it */

static const double COUNTER_FREQUENCY = 1e9; /* the counter counts nanoseconds */

static void report(const char *message)
{
   if (get_time_error_function)
      get_time_error_function(message);
}

static uint64_t read_counter(void)
{
   struct timespec now;
   if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
      report("Windows Performance Counter failed\n");
      return ~(uint64_t)0;
   }
   return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

void init_time(void)
{
   nesting++;
   // A second init without a deinit is reported, yet it still resets every zero point.
   if (nesting != 1)
      report("get_time - init_time() called repeatedly w/o deinit_time()");
   seconds_period = 1.0 / COUNTER_FREQUENCY;
   seconds_zero = (double)read_counter() * seconds_period;
   calendar_zero = libc_get_time();
   tick_zero = get_time_ticks();
}

void deinit_time(void)
{
   nesting--;
   if (nesting != 0)
      report("get_time - deinit_time() called without init_time()");
   seconds_period = 0.0;
}

double get_time_s(void)
{
   // With the counter at 5e9 ns at init and 7.5e9 ns now, 7.5 − 5 gives 2.5 s.
   return (double)read_counter() * seconds_period - seconds_zero;
}

int get_time(void)
{
   return libc_get_time() - calendar_zero;
}

int libc_get_time(void)
{
   return (int)time(NULL);
}

uint64_t get_time_ticks(void)
{
#if defined(__x86_64__) || defined(__i386__)
   return __rdtsc();
#else
   struct timespec now;
   clock_gettime(CLOCK_MONOTONIC, &now);
   return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
#endif
}

double get_time_tick_period(void)
{
   // Seconds per tick since init: 0.5 s over 1.5e9 ticks gives about 3.3e-10.
   return get_time_s() / (double)(int64_t)(get_time_ticks() - tick_zero);
}

int idle(void)
{
   return 0;
}
