/* hires_counter: the monotonic high-resolution counter behind every HI_TIMER, the sleep
   until a reading of it, and the same clock in milliseconds for the score server. It
   counts ticks of 100 ns (10 MHz) from CLOCK_MONOTONIC. Tests may switch it to a virtual
   clock that stands still until they move it (or a sleep moves it), so that time is
   theirs to drive. A tap may see and replace the readings one thread makes: a replay
   records or plays back the game's time there. */
#ifndef SNOWHOLD_SUPPORT_HIRES_COUNTER_H
#define SNOWHOLD_SUPPORT_HIRES_COUNTER_H

#include <stdint.h>

/* Ticks per second: always 10 000 000. At 10 MHz a 64-bit product of a reading and
   a factor of 1 000 000 overflows only after more than ten days between readings. */
int64_t hires_counter_frequency(void);

/* The current tick count: the monotonic clock, or the virtual clock while it is on;
   passed through the tap when one is set and this is its thread. */
int64_t hires_counter_now(void);

/* The same reading, never through the tap: for the other threads, and for times that
   nothing of the game's state depends on (how long a notice shows). */
int64_t read_untapped_counter(void);

/* The monotonic clock in whole milliseconds, never the virtual clock: for deadlines that a
   test's virtual clock must not hold still (the score server's). */
int64_t read_monotonic_ms(void);

/* Gets each reading hires_counter_now makes and gives back the one its caller sees. */
typedef int64_t (*COUNTER_TAP)(int64_t reading);

/* Sets the tap (null: none) for the readings of the calling thread only. While
   `sleeps_skipped` is TRUE, sleep_until_counter returns at once on that thread: the tap
   keeps the pace itself. */
void set_counter_tap(COUNTER_TAP tap, int sleeps_skipped);

/* Switches the virtual clock on at tick `start_ticks`; it moves only through
   advance_virtual_counter. */
void use_virtual_counter(int64_t start_ticks);

/* Moves the virtual clock forward (or back, for a negative count) by `ticks`. */
void advance_virtual_counter(int64_t ticks);

/* Moves the virtual clock by a number of microseconds (10 ticks each). */
void advance_virtual_counter_usec(int64_t usec);

/* Back to the monotonic clock. */
void use_real_counter(void);

/* Returns once the counter reads deadline_ticks or more; at once when it already does.
   The monotonic clock sleeps to the absolute deadline (clock_nanosleep, resumed after a
   signal), so the time spent before the call does not add up. The virtual clock does not
   wait: it moves to the deadline plus the oversleep a test set, as a system's timer would
   wake late. Under a tap that skips sleeps it returns at once (the deadline is kept). */
void sleep_until_counter(int64_t deadline_ticks);

/* The same sleep, never skipped, and with no deadline kept: for the tap's own waits. */
void sleep_until_untapped_counter(int64_t deadline_ticks);

/* Ticks that every later sleep on the virtual clock oversleeps its deadline by; 0 at first. */
void set_virtual_oversleep(int64_t ticks);

/* The deadline of the latest sleep_until_counter, on either clock; -1 before any. */
int64_t last_counter_sleep_deadline(void);

#endif
