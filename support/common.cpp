#include "support/common.h"

#include "support/hires_counter.h"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

/* Drops what the standard input already holds: stdio's buffer and what the descriptor
   has ready, without waiting for more. */
static void discard_pending_input(void)
{
   char junk[256];
   struct pollfd ready = {STDIN_FILENO, POLLIN, 0};

   __fpurge(stdin);
   while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
      if (read(STDIN_FILENO, junk, sizeof junk) <= 0)
         break;
   }
}

void start_HiTimer(HI_TIMER *t)
{
   t->elapsed = 0;
   t->ticks_per_sec = hires_counter_frequency();
   t->previous_count = hires_counter_now();
}

static int32_t read_HiTimer(HI_TIMER *t, int64_t factor)
{
   t->current_count = hires_counter_now();
   /* the product wraps to 64 bits instead of overflowing into undefined behaviour */
   int64_t scaled = (int64_t)((uint64_t)(t->current_count - t->previous_count) * (uint64_t)factor);
   t->elapsed = (int32_t)(uint32_t)(scaled / t->ticks_per_sec);
   t->previous_count = t->current_count;
   return t->elapsed;
}

int32_t get_usec(HI_TIMER *t)
{
   return read_HiTimer(t, 1000000);
}

int32_t get_msec(HI_TIMER *t)
{
   return read_HiTimer(t, 1000);
}

int32_t get_sec(HI_TIMER *t)
{
   return read_HiTimer(t, 1);
}

void PAUSE(void)
{
   char answer = 0;

   /* flushed first, so that a buffered prompt shows before the wait */
   fputs("Press enter to continue...", stdout);
   fflush(stdout);
   discard_pending_input();
   if (scanf("%c", &answer) != 1)
      answer = 0;
   fputs("\n", stdout);
}

void report_no_memory(const char *target, const char *type, int count, int line, const char *file)
{
   fprintf(stderr, "( %s *)malloc( %s * sizeof( %d ) ) Error at line %d of %s \n", target, type, count,
           line, file);
}

void report_double_free(const char *target, int line, const char *file)
{
   fprintf(stderr, "Free( %s ) already done or NULL at line %d of %s \n", target, line, file);
}
