/* options: the command line. One table holds every option with its help line; the
   parser fills an OPTIONS record, prints the help, the version or what is wrong, and
   says whether the game should start. */
#ifndef SNOWHOLD_APP_OPTIONS_H
#define SNOWHOLD_APP_OPTIONS_H

#include <stdio.h>

/* What the command line asked for; parse_options starts from these zeros. */
typedef struct OPTIONS {
   int show_help;
   int show_version;
   int screen;   /* OPTIONS_SCREEN_*: the last of --windowed and --fullscreen, if any */
   int scale;    /* --scale: 1..4; 0 when not given */
   int mute;     /* --mute: music and sound effects off for this run */
   int no_sound; /* --no-sound: the sound system is not started */
   int stats; /* --stats: a line of step figures a second on stdout while a level runs */
   int no_gamepad; /* --no-gamepad: SDL's game-controller part is not started */
   const char *record; /* --record: the file this game is recorded into; null for last.replay */
   const char *replay; /* --replay: the file of a recorded game to watch; null to play */
   const char *submit; /* --submit: a replay to send to the world table instead of playing */
   const char *server; /* --server: the world table's address for this run; null: settings' */
   const char *name;   /* --name: the name a game is sent under; null: the settings' */
   int no_demo;  /* --no-demo: the intro left alone plays no demo */
   int verify;         /* --verify: the replays named after the options are verified, not played */
   int file_count;     /* the replays named after the options (only --verify takes them) */
   const char *const *files; /* argv's, file_count of them; "-" is the standard input */
} OPTIONS;

/* OPTIONS.screen: the settings decide, or the command line chose. */
enum { OPTIONS_SCREEN_KEPT, OPTIONS_SCREEN_WINDOWED, OPTIONS_SCREEN_FULL };

/* parse_options' result when the game should start; any other result is the exit
   status to end with. */
enum { OPTIONS_PLAY = -1000 };

/* Reads argv[1..argc - 1]. Options are long ("--name", a value as "--name V" or
   "--name=V"), some with a one-letter form ("-h"); "--" ends them, and no other
   argument is taken. --help and --version print on `out` and give 0; a mistake prints
   one line naming it and the usage on `err` and gives 2; else OPTIONS_PLAY (with
   opts->verify set, the caller verifies opts->files instead of playing). */
int parse_options(int argc, char *const argv[], OPTIONS *opts, FILE *out, FILE *err);

/* "Usage: snowhold [OPTION]...", the verifying form, and a line per option. */
void print_usage(FILE *out);

/* The usage, then the files read and the order they are looked up in (with the places
   they resolve to on this machine), the player's own files, then the exit statuses. */
void print_help(FILE *out);

/* "snowhold X.Y.Z" and a line end. */
void print_version(FILE *out);

#endif
