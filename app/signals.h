/* signals: SIGINT, SIGTERM and SIGHUP end the game the way the close button does,
   through the quit flag, so that the recording is finished or its temporary file
   removed, and the program leaves the end screen at once. The handler only stores. */
#ifndef SNOWHOLD_APP_SIGNALS_H
#define SNOWHOLD_APP_SIGNALS_H

/* From here on the three signals call `quit` (which must only store into flags) and
   note that one came. Call it again after a library that may set its own handlers. */
void catch_quit_signals(void (*quit)(void));

/* TRUE once one of the signals came. */
int quit_signal_caught(void);

#endif
