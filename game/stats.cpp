#include "game/stats.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "support/common.h"
#include "support/hires_counter.h"

/* Processor time is the program's own business, not the level's time: it is read here
   and never reaches the game's state. */
static int64_t process_cpu_nsec(void)
{
   struct timespec t;
   if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
      return 0;
   return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void init_frame_stats(FRAME_STATS *stats, FILE *out)
{
   *stats = FRAME_STATS{};
   stats->second_start = -1;
   stats->out = out;
}

int open_frame_log(FRAME_STATS *stats, const char *path)
{
   stats->frame_log = fopen(path, "w");
   if (!stats->frame_log) {
      fprintf(stderr, "open_frame_log: cannot write %s: %s\n", path, strerror(errno));
      return FALSE;
   }
   /* whole lines, so that a reader of the file while the game runs sees every frame so far */
   setvbuf(stats->frame_log, NULL, _IOLBF, 0);
   return TRUE;
}

void deinit_frame_stats(FRAME_STATS *stats)
{
   if (stats->frame_log)
      fclose(stats->frame_log);
   stats->frame_log = NULL;
}

void restart_frame_stats(FRAME_STATS *stats)
{
   stats->second_start = -1;
   stats->frames = stats->logic = stats->dropped = 0;
}

static void end_second(FRAME_STATS *stats, int64_t now)
{
   const int64_t cpu_nsec = process_cpu_nsec();
   const int64_t span_nsec = (now - stats->second_start) * (1000000000 / hires_counter_frequency());
   const double cpu = span_nsec > 0 ? 100.0 * (double)(cpu_nsec - stats->cpu_start_nsec) / (double)span_nsec : 0;

   snprintf(stats->figures, sizeof stats->figures, "frames=%d logic=%d dropped=%d cpu=%.1f%%", stats->frames,
            stats->logic, stats->dropped, cpu);
   if (stats->out) {
      fprintf(stats->out, "stats: %s\n", stats->figures);
      if (fflush(stats->out) != 0 || ferror(stats->out)) {
         /* the reader is gone (snowhold --stats | head) or the disk is full: play on */
         fprintf(stderr, "begin_stats_pass: cannot print the figures any more: %s\n", strerror(errno));
         stats->out = NULL;
      }
   }
   stats->frames = stats->logic = stats->dropped = 0;
   stats->cpu_start_nsec = cpu_nsec;
   /* seconds follow each other on a grid, unless a stall left the grid behind */
   stats->second_start += hires_counter_frequency();
   if (now - stats->second_start >= hires_counter_frequency())
      stats->second_start = now;
}

void begin_stats_pass(FRAME_STATS *stats, int64_t now, int f3_held)
{
   if (f3_held && !stats->f3_was_held)
      stats->shown = stats->shown ? FALSE : TRUE;
   stats->f3_was_held = f3_held;

   if (stats->second_start < 0) {
      stats->second_start = now;
      stats->cpu_start_nsec = process_cpu_nsec();
   } else if (now - stats->second_start >= hires_counter_frequency()) {
      end_second(stats, now);
   }
}

void count_logic_step(FRAME_STATS *stats, int dropped)
{
   stats->logic += 1;
   stats->dropped += dropped;
}

void count_drawing_step(FRAME_STATS *stats, int64_t now)
{
   stats->frames += 1;
   if (stats->frame_log)
      fprintf(stats->frame_log, "%lld\n", (long long)(now / (hires_counter_frequency() / 1000000)));
}

void draw_frame_stats(BITMAP *bmp, const FRAME_STATS *stats, int colour)
{
   if (stats->shown && stats->figures[0])
      textout_ex(bmp, font, stats->figures, 2, bmp->h - 10, colour, 0);
}
