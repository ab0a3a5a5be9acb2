/*
 * Keeps one counter of 100 ns ticks that reads either CLOCK_MONOTONIC or a virtual count held in
 * atomics, so a test thread can move the virtual clock while other threads read it.
 * hires_counter_now passes readings through the tap only on the thread that set it.
 * sleep_until_counter records its deadline, returns at once on that thread when the tap skips
 * sleeps, and otherwise waits on the real clock or moves the virtual one forward. Readers see
 * virtual_ticks only after use_virtual_counter sets virtual_on.
 */
#include "support/hires_counter.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

static const int64_t TICKS_PER_SEC = 10000000;

/* the virtual clock may be moved by a test while another thread reads it */
static std::atomic<int> virtual_on(0);
static std::atomic<int64_t> virtual_ticks(0);
static std::atomic<int64_t> virtual_oversleep(0);
// -1 means no sleep_until_counter has run yet; each call overwrites it, so only the latest
// deadline is kept.
static std::atomic<int64_t> latest_deadline(-1);

/* the tap and its thread; other threads' readings pass by it */
static std::atomic<COUNTER_TAP> counter_tap(nullptr);
static std::atomic<pthread_t> tap_thread;
static std::atomic<int> tap_skips_sleeps(0);

// Only the thread that last called set_counter_tap matches, so a tap never sees another thread's
// readings.
static int on_tap_thread(void)
{
   return pthread_equal(pthread_self(), tap_thread.load(std::memory_order_acquire));
}

int64_t hires_counter_frequency(void)
{
   return TICKS_PER_SEC;
}

int64_t hires_counter_now(void)
{
   // The tap is loaded once, so the check and the call use the same pointer even if another thread
   // replaces it in between.
   const COUNTER_TAP tap = counter_tap.load(std::memory_order_acquire);
   if (tap && on_tap_thread())
      return tap(read_untapped_counter());
   return read_untapped_counter();
}

void set_counter_tap(COUNTER_TAP tap, int sleeps_skipped)
{
   // The thread and the skip flag are stored before the tap, so a thread that loads the new tap
   // with acquire also sees its owner. The flag is set only when a tap is given, so clearing the
   // tap also ends the skipping.
   tap_thread.store(pthread_self(), std::memory_order_release);
   tap_skips_sleeps.store(tap && sleeps_skipped, std::memory_order_release);
   counter_tap.store(tap, std::memory_order_release);
}

static int64_t monotonic_ticks(void)
{
   struct timespec now;
   clock_gettime(CLOCK_MONOTONIC, &now);
   // Nanoseconds divided by 100 give ticks: 3 s and 250 ns read 30 000 002 ticks, and the last 50
   // ns are dropped.
   return (int64_t)now.tv_sec * TICKS_PER_SEC + now.tv_nsec / 100;
}

int64_t read_untapped_counter(void)
{
   if (virtual_on.load(std::memory_order_acquire))
      return virtual_ticks.load(std::memory_order_acquire);
   return monotonic_ticks();
}

int64_t read_monotonic_ms(void)
{
   // There are 10 000 ticks per millisecond, so 30 000 002 ticks read 3000 ms.
   return monotonic_ticks() / (TICKS_PER_SEC / 1000);
}

void use_virtual_counter(int64_t start_ticks)
{
   // The start tick is stored before the flag, so a reader that sees virtual_on also sees this
   // start and not an older count.
   virtual_ticks.store(start_ticks, std::memory_order_release);
   virtual_on.store(1, std::memory_order_release);
}

void advance_virtual_counter(int64_t ticks)
{
   virtual_ticks.fetch_add(ticks, std::memory_order_acq_rel);
}

void advance_virtual_counter_usec(int64_t usec)
{
   // Ten ticks per microsecond: 250 us move the clock 2500 ticks.
   advance_virtual_counter(usec * (TICKS_PER_SEC / 1000000));
}

void use_real_counter(void)
{
   virtual_on.store(0, std::memory_order_release);
}

void sleep_until_counter(int64_t deadline_ticks)
{
   // The deadline is stored before the skip check, so a skipped sleep still reports the deadline
   // it was given.
   latest_deadline.store(deadline_ticks, std::memory_order_release);
   if (tap_skips_sleeps.load(std::memory_order_acquire) && on_tap_thread())
      return;
   sleep_until_untapped_counter(deadline_ticks);
}

void sleep_until_untapped_counter(int64_t deadline_ticks)
{
   if (virtual_on.load(std::memory_order_acquire)) {
      const int64_t now = virtual_ticks.load(std::memory_order_acquire);
      // A deadline already reached leaves the clock alone, oversleep included. Otherwise the clock
      // ends at the deadline plus the oversleep: now 1000, deadline 1500 and oversleep 20 add 520,
      // so the clock reads 1520.
      if (deadline_ticks > now)
         advance_virtual_counter(deadline_ticks - now + virtual_oversleep.load(std::memory_order_acquire));
      return;
   }
   struct timespec until;
   until.tv_sec = (time_t)(deadline_ticks / TICKS_PER_SEC);
   until.tv_nsec = (long)(deadline_ticks % TICKS_PER_SEC) * 100;
   // A negative deadline gives a negative remainder, and borrowing a second keeps tv_nsec in
   // 0..999 999 999. For example, -5 ticks become -1 s plus 999 999 500 ns.
   if (until.tv_nsec < 0) {
      until.tv_sec -= 1;
      until.tv_nsec += 1000000000L;
   }
   // clock_nanosleep returns its error number instead of setting errno. On EINTR the same absolute
   // deadline is retried, so an interruption does not lengthen the wait; any other result ends the
   // loop.
   while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
   }
}

void set_virtual_oversleep(int64_t ticks)
{
   virtual_oversleep.store(ticks, std::memory_order_release);
}

int64_t last_counter_sleep_deadline(void)
{
   return latest_deadline.load(std::memory_order_acquire);
}
