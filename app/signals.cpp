/*
 * Sets SIGINT, SIGTERM and SIGHUP to raise a flag and call the quit callback given to
 * catch_quit_signals; quit_signal_caught reads the flag.
 */
#include "app/signals.h"

#include <signal.h>
#include <string.h>

#include "support/common.h"

static void (*quit_game)(void) = 0;
static volatile sig_atomic_t caught = 0;

static void on_quit_signal(int)
{
   caught = 1;
   if (quit_game)
      quit_game();
}

void catch_quit_signals(void (*quit)(void))
{
   quit_game = quit;
   struct sigaction action;
   memset(&action, 0, sizeof action);
   action.sa_handler = on_quit_signal;
   sigemptyset(&action.sa_mask);
   // SA_RESTART lets a system call the signal interrupts carry on instead of failing with EINTR.
   action.sa_flags = SA_RESTART;
   const int signals[] = {SIGINT, SIGTERM, SIGHUP};
   for (int sig : signals)
      sigaction(sig, &action, 0);
}

int quit_signal_caught(void)
{
   return caught ? TRUE : FALSE;
}
