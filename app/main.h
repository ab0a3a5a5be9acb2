/* main: the program around the rules: the command line, start-up, the intro, the levels,
   the end screens and shutdown, each game recorded or a recorded one watched. It owns the
   game record, its buffer, the music and the quit flag for the whole run. */
#ifndef SNOWHOLD_APP_MAIN_H
#define SNOWHOLD_APP_MAIN_H

/* Close-button handler: stores 1 in the run's quit flag, and in the flag a replay
   being watched looks at (the quit flag also says how the last level ended). */
void close_callback(void);

/* Gives the rules the program's screen, sound and switch keys (game/host): frames at the
   display's scale (app/display), effects and the held music (app/audio), M, N, F11 and
   the like (app/switches). */
void connect_program_host(void);

/* The whole program: the command line, start-up, intro, levels, end screen, clean-up;
   each game recorded (--record's file, else last.replay), or a recorded one watched
   (--replay). Returns -1 after a normal end (also a replay left with Escape), 1 when
   sound or the music cannot be started (the music file or the patch set missing or
   damaged), a replay cannot be recorded to --record's file or played, or diverged, 0 after
   --help or --version and 2 after a wrong command line. A missing patch set only leaves
   the music silent. */
int snowhold_main(int argc, char **argv);

#endif
