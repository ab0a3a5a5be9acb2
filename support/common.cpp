#include "support/common.h"

#include "support/hires_counter.h"

#include <poll.h>
#include <stdarg.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <allegro.h>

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

static const int STATUS_FALLBACK = 1000;
static const int LOG_ALREADY_OPEN = -1000;
enum { LOG_TEXT_SIZE = 2048 };

int GetAppStatus(PROCESS *proc)
{
   int status;

   if (!proc)
      return 0;
   pthread_mutex_lock(&proc->lock);
   status = proc->status;
   pthread_mutex_unlock(&proc->lock);
   return status;
}

int SetAppStatus(PROCESS **proc, int new_status)
{
   if (!proc)
      return FALSE;
   if (!*proc) {
      PROCESS *created = (PROCESS *)malloc(sizeof(PROCESS));

      if (!created) {
         report_no_memory("proc", "PROCESS", 1, __LINE__, __FILE__);
         return FALSE;
      }
      created->status = STATUS_FALLBACK;
      if (pthread_mutex_init(&created->lock, NULL) != 0) {
         free(created);
         return FALSE;
      }
      *proc = created;
   }
   if (new_status < 1001 || new_status > 1004)
      new_status = STATUS_FALLBACK;
   pthread_mutex_lock(&(*proc)->lock);
   (*proc)->status = new_status;
   pthread_mutex_unlock(&(*proc)->lock);
   return TRUE;
}

int free_app_status(PROCESS **proc)
{
   if (!proc || !*proc) {
      report_double_free("proc", __LINE__, __FILE__);
      return FALSE;
   }
   pthread_mutex_destroy(&(*proc)->lock);
   free(*proc);
   *proc = NULL;
   return TRUE;
}

int open_safe_logging(TS_LOG **log, const char *file_name, const char *open_mode)
{
   TS_LOG *created;

   if (!log)
      return FALSE;
   if (*log)
      return (*log)->stream ? LOG_ALREADY_OPEN : FALSE;
   if (!file_name || !open_mode)
      return FALSE;

   created = (TS_LOG *)malloc(sizeof(TS_LOG));
   if (!created) {
      report_no_memory("log", "TS_LOG", 1, __LINE__, __FILE__);
      return FALSE;
   }
   memset(created, 0, sizeof(TS_LOG));
   *log = created;
   if (pthread_mutex_init(&created->lock, NULL) != 0)
      return FALSE;
   created->stream = fopen(file_name, open_mode);
   if (!created->stream) {
      /* the mutex lives only with an open file, so that closing never destroys it twice */
      pthread_mutex_destroy(&created->lock);
      return FALSE;
   }
   return TRUE;
}

/* Allegro's formatter reads the format in its current encoding: in UTF-8 (its setting
   until set_uformat) it turns bytes above 127 into '^', and in 16-bit Unicode it would
   read an 8-bit format past its end. Only the one-byte encodings go through it. */
static void format_log_text(char *text, int size, const char *format, va_list args)
{
   int encoding = get_uformat();

   if (encoding == U_ASCII || encoding == U_ASCII_CP)
      uvszprintf(text, size, format, args);
   else
      vsnprintf(text, (size_t)size, format, args);
}

int write_safe_log(TS_LOG *log, const char *format, ...)
{
   char text[LOG_TEXT_SIZE];
   va_list args;
   int written;

   if (!log || !log->stream || !format)
      return FALSE;

   /* formatted before the lock, which then covers only the write */
   va_start(args, format);
   format_log_text(text, LOG_TEXT_SIZE, format, args);
   va_end(args);

   pthread_mutex_lock(&log->lock);
   written = fprintf(log->stream, "%s", text);
   pthread_mutex_unlock(&log->lock);
   return written < 0 ? FALSE : TRUE;
}

int close_safe_logging(TS_LOG *log)
{
   int closed;

   if (!log)
      return FALSE;
   if (!log->stream)
      return TRUE;
   pthread_mutex_destroy(&log->lock);
   closed = fclose(log->stream);
   /* a later write then sees no file instead of a closed stream and a dead mutex */
   log->stream = NULL;
   return closed == 0 ? TRUE : FALSE;
}

int free_safe_log(TS_LOG **log)
{
   int result = TRUE;

   if (!log || !*log) {
      report_double_free("log", __LINE__, __FILE__);
      return FALSE;
   }
   if ((*log)->stream)
      result = close_safe_logging(*log);
   free(*log);
   *log = NULL;
   return result;
}

void get_keyboard(char *string, int *count, int min, int max)
{
   int c;

   if (!string || !count || !keypressed())
      return;

   c = ureadkey(NULL);
   switch (c) {
   case 0:
   case 9:
   case 13:
   case 27:
      return;
   case 8:
      if (*count > min) {
         (*count)--;
         /* a count that has run past the text must not make uremove slide the bytes
            after the terminator, nor (below 0) count from the end */
         if (*count >= 0 && *count < ustrlen(string))
            uremove(string, *count);
      }
      return;
   default:
      break;
   }
   if (*count < max && uisok(c) && ustrsize(string) + ucwidth(c) <= max) {
      usprintf(string + ustrsize(string), "%c", c);
      (*count)++;
   }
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
