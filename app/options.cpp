/*
 * Parses the command line into OPTIONS and prints the usage, help and version, all from one table
 * of option rows. parse_options walks argv and matches each argument against option_rows by long
 * name or letter through find_option. It takes a value from after '=' or from the next argument,
 * and apply_option stores it. It then refuses options that cannot go together and gives --verify
 * the arguments that are left as its files. It returns 0 after help or version, 2 after any
 * refusal, and OPTIONS_PLAY otherwise. print_usage reads the same rows, so a row added there is
 * both listed and parsed.
 */
#include "app/options.h"

#include <string.h>

#include <string>
#include <vector>

#include "app/highscores.h"
#include "app/pad.h"
#include "game/replay_session.h"
#include "app/settings.h"
#include "support/common.h"
#include "support/paths.h"

#ifndef SNOWHOLD_VERSION
#error "the build sets SNOWHOLD_VERSION from the project's version"
#endif

// The identifiers apply_option switches on; each row of option_rows carries one.
enum {
   OPT_HELP,
   OPT_VERSION,
   OPT_WINDOWED,
   OPT_FULLSCREEN,
   OPT_SCALE,
   OPT_MUTE,
   OPT_NO_SOUND,
   OPT_STATS,
   OPT_NO_GAMEPAD,
   OPT_RECORD,
   OPT_REPLAY,
   OPT_SUBMIT,
   OPT_SERVER,
   OPT_NAME,
   OPT_NO_DEMO,
   OPT_VERIFY
};

typedef struct OPTION_ROW {
   const char *name;  /* with its dashes */
   char letter;       /* the one-letter form, or 0 */
   // A non-null value also tells parse_options that the option takes an argument.
   const char *value; /* what the value is called in the usage, or null for none */
   const char *help;
   int id;
} OPTION_ROW;

// Row order is the order of the usage lines, and find_option returns the first row that matches.
static const OPTION_ROW option_rows[] = {
   {"--help", 'h', NULL, "show this help and exit", OPT_HELP},
   {"--version", 0, NULL, "show the version and exit", OPT_VERSION},
   {"--windowed", 0, NULL, "play in a window this time", OPT_WINDOWED},
   {"--fullscreen", 0, NULL, "play on the full screen this time", OPT_FULLSCREEN},
   {"--scale", 0, "N", "show each game pixel as N x N (1 to 4) this time", OPT_SCALE},
   {"--mute", 0, NULL, "no music and no sound effects this time", OPT_MUTE},
   {"--no-sound", 0, NULL, "do not start the sound system (no sound device)", OPT_NO_SOUND},
   {"--stats", 0, NULL, "print the steps and processor use of every second of play", OPT_STATS},
   {"--no-gamepad", 0, NULL, "do not look for gamepads: mouse and keyboard only", OPT_NO_GAMEPAD},
   {"--record", 0, "FILE", "record this game into FILE (else into last.replay)", OPT_RECORD},
   {"--replay", 0, "FILE", "watch the game recorded in FILE", OPT_REPLAY},
   {"--submit", 0, "FILE", "send the replay in FILE to the world table, say its rank, exit", OPT_SUBMIT},
   {"--server", 0, "URL", "the world table's address this time (else settings' score_server)", OPT_SERVER},
   {"--name", 0, "NAME", "the name a game is sent to the world table under", OPT_NAME},
   {"--no-demo", 0, NULL, "play no demo when the intro is left alone", OPT_NO_DEMO},
   {"--verify", 0, NULL, "play each replay FILE (- for stdin) headless and print its result as JSON", OPT_VERIFY},
};

void print_version(FILE *out)
{
   fprintf(out, "snowhold %s\n", SNOWHOLD_VERSION);
}

void print_usage(FILE *out)
{
   fputs("Usage: snowhold [OPTION]...\n"
         "   or: snowhold --verify FILE...\n",
         out);
   for (const OPTION_ROW &row : option_rows) {
      // Builds the left column: "-h, --help" for an option with a letter, otherwise four spaces
      // and the long name, so long names line up. Then comes the value's name, as in "    --scale
      // N", padded to 22 columns before the help text.
      std::string left = row.letter ? std::string("-") + row.letter + ", " : "    ";
      left += row.name;
      if (row.value)
         left += std::string(" ") + row.value;
      fprintf(out, "  %-22s %s\n", left.c_str(), row.help);
   }
}

/* One file's places in lookup order, each with what the place is. */
static void print_places(FILE *out, const char *what, const std::vector<std::string> &places,
                         const std::vector<const char *> &notes)
{
   // Numbers the places from 1 and writes the file's name only on the first line. A relative place
   // gets "./", and a place with no note at its index is printed without one.
   for (size_t i = 0; i < places.size(); i++)
      fprintf(out, "  %-12s %zu. %s%s%s%s\n", i ? "" : what, i + 1, places[i][0] == '/' ? "" : "./",
              places[i].c_str(), i < notes.size() ? "  " : "", i < notes.size() ? notes[i] : "");
}

/* One of the player's own files: where it is (or that no home is known), then what it holds. */
static void print_own_file(FILE *out, const char *name, const std::string &path, const char *holds)
{
   // The second line leaves the name column blank, so the description sits under the path.
   fprintf(out, "  %-14s %s\n  %-14s (%s)\n", name, path.empty() ? "(no home folder is known)" : path.c_str(), "",
           holds);
}

void print_help(FILE *out)
{
   fputs("Snowhold: Santa defends his workshop against mad snowballs.\n\n", out);
   print_usage(out);
   fputs("\nFiles, each looked up in this order (the first one found is used):\n", out);
   print_places(out, "config.txt", config_file_candidates(),
                {"(the working directory)", "(the player's: $XDG_CONFIG_HOME/snowhold, or ~/.config/snowhold)",
                 "(the installed default)"});
   std::string installed = installed_data_dir();
   print_places(out, "DATA/", {"DATA", installed.empty() ? "DATA" : join_path(installed, "DATA")},
                {"(the working directory)", "(the installed data)"});
   print_places(out, "patches.dat", patches_file_candidates(), {"(beside the program)", "(the installed data)"});
   fputs("\nThe player's own files (made when first needed):\n", out);
   // Fetched once because it is shown itself and also gives the replays folder; with no home
   // folder, both lines say that none is known.
   const std::string scores = highscores_file_path();
   print_own_file(out, "settings.cfg", settings_file_path(),
                  "scale, fullscreen, music, sounds, name, demo, score_server; the options win for one run");
   print_own_file(out, "highscores.txt", scores, "the ten best games");
   print_own_file(out, "last.replay", last_replay_path(), "the last game played, replaced by the next; --replay it");
   print_own_file(out, "replays/", scores.empty() ? "" : highscore_replays_dir(scores) + "/",
                  "the replay of each game in the table: SCORE-LEVEL-DATE-NAME.replay");
   print_own_file(out, "gamecontrollerdb.txt", gamepad_mappings_path(),
                  "SDL mappings for gamepads SDL does not know; SDL_GAMECONTROLLERCONFIG wins");
   fputs("\nWatching a replay: Space pauses and goes on, 1, 2 and 4 set the speed, Escape leaves.\n", out);
   fputs("\nGamepad: the right stick aims, A or the right trigger fires, the left stick or the d-pad\n"
         "moves Santa, Start is P (Space in a replay, Enter on the end screen), Back is Escape\n"
         "and Y is F1. settings.cfg: pad_deadzone (0 to 90 per cent, 20) and pad_speed (10 to\n"
         "400 per cent of the crosshair's usual speed, 100).\n",
         out);
   fputs("\nExit status:\n"
         "  255  the game ended normally (Escape on the end screen)\n"
         "       also: Escape while a replay plays\n"
         "  0    config.txt is missing or cannot be read, or the display cannot be set up\n"
         "       also: --submit sent the replay and the world table holds it\n"
         "  1    the sound, the music, a data file or the graphics mode failed\n"
         "       also: the --record file cannot be made, a replay cannot be played, or the game\n"
         "       played back diverged from its recording\n"
         "       also: --submit could not send the replay, or the world table refused it\n"
         "  2    the command line is wrong\n"
         "\nWith --verify, one JSON line a replay on the standard output, and the exit status:\n"
         "  0    every replay played back to its recorded result\n"
         "  1    one did not (damaged, changed, another format), or the game's DATA/ is missing\n"
         "  2    the command line is wrong\n",
         out);
}

// Matches names exactly. A single-dash argument matches a row's letter only when it is two
// characters long, so "-h" matches but "-hv" does not. A double-dash argument must equal the whole
// long name, so an abbreviation such as "--sc" is unknown.
static const OPTION_ROW *find_option(const char *arg, size_t name_length)
{
   for (const OPTION_ROW &row : option_rows) {
      if (arg[1] != '-') {
         if (row.letter && name_length == 2 && arg[1] == row.letter)
            return &row;
      } else if (strlen(row.name) == name_length && strncmp(arg, row.name, name_length) == 0) {
         return &row;
      }
   }
   return NULL;
}

/* Stores one option's effect; FALSE, with the reason in `why`, when its value is wrong. */
static int apply_option(OPTIONS *opts, const OPTION_ROW *row, const char *value, std::string *why)
{
   // A repeated option is stored again, so the last one wins: "--windowed --fullscreen" plays on
   // the full screen.
   switch (row->id) {
   case OPT_HELP:
      opts->show_help = 1;
      break;
   case OPT_VERSION:
      opts->show_version = 1;
      break;
   case OPT_WINDOWED:
      opts->screen = OPTIONS_SCREEN_WINDOWED;
      break;
   case OPT_FULLSCREEN:
      opts->screen = OPTIONS_SCREEN_FULL;
      break;
   case OPT_SCALE:
      // Accepts exactly one character from '1' to '4', so "10" and "0" are both refused.
      if (strlen(value) != 1 || value[0] < '1' || value[0] > '4') {
         *why = std::string("--scale takes 1, 2, 3 or 4, not '") + value + "'";
         return FALSE;
      }
      opts->scale = value[0] - '0';
      break;
   case OPT_MUTE:
      opts->mute = 1;
      break;
   case OPT_NO_SOUND:
      opts->no_sound = 1;
      break;
   case OPT_STATS:
      opts->stats = 1;
      break;
   case OPT_NO_GAMEPAD:
      opts->no_gamepad = 1;
      break;
   case OPT_NO_DEMO:
      opts->no_demo = 1;
      break;
   case OPT_VERIFY:
      opts->verify = 1;
      break;
   case OPT_RECORD:
   case OPT_REPLAY:
   case OPT_SUBMIT:
      // An empty value, as from "--record=", is refused.
      if (!value[0]) {
         *why = std::string(row->name) + " needs a file name";
         return FALSE;
      }
      *(row->id == OPT_RECORD ? &opts->record : row->id == OPT_REPLAY ? &opts->replay : &opts->submit) = value;
      break;
   case OPT_SERVER:
      // Only the scheme prefix is checked; the rest of the address is taken as given.
      if (strncmp(value, "http://", 7) != 0 && strncmp(value, "https://", 8) != 0) {
         *why = std::string("--server takes an http:// or https:// address, not '") + value + "'";
         return FALSE;
      }
      opts->server = value;
      break;
   case OPT_NAME:
      opts->name = value;
      break;
   }
   return TRUE;
}

// Every refusal writes the reason and then the usage to err, and gives exit status 2.
static int refuse(FILE *err, const std::string &why)
{
   fprintf(err, "snowhold: %s\n", why.c_str());
   print_usage(err);
   return 2;
}

int parse_options(int argc, char *const argv[], OPTIONS *opts, FILE *out, FILE *err)
{
   *opts = OPTIONS{};
   int i = 1;
   for (; i < argc; i++) {
      const char *arg = argv[i];
      // "--" ends the options, and i moves past it so the next argument is the first one left
      // over.
      if (strcmp(arg, "--") == 0) {
         i++;
         break;
      }
      // A word that does not start with '-', or a lone "-", ends the options and is left over. The
      // lone "-" is how --verify names the standard input.
      if (arg[0] != '-' || arg[1] == '\0')
         break;
      // Only long options may carry "=value"; name_length then covers just "--scale" in
      // "--scale=2".
      const char *equals = arg[1] == '-' ? strchr(arg, '=') : NULL;
      const size_t name_length = equals ? (size_t)(equals - arg) : strlen(arg);
      const OPTION_ROW *row = find_option(arg, name_length);
      if (!row)
         return refuse(err, "unknown option '" + std::string(arg, name_length) + "'");
      const char *value = NULL;
      // Without '=', the next argument is taken as the value whatever it looks like, so "--record
      // --help" records into a file named "--help".
      if (row->value) {
         if (equals)
            value = equals + 1;
         else if (i + 1 < argc)
            value = argv[++i];
         else
            return refuse(err, std::string("option '") + row->name + "' needs a value (" + row->value + ")");
      } else if (equals) {
         // An option that takes no value, given one with '=', is refused: "--stats=1".
         return refuse(err, std::string("option '") + row->name + "' takes no value");
      }
      std::string why;
      if (!apply_option(opts, row, value, &why))
         return refuse(err, why);
   }
   // Arguments left over are allowed only as the files of --verify.
   if (i < argc && !opts->verify)
      return refuse(err, "unexpected argument '" + std::string(argv[i]) + "'");
   if (opts->verify) {
      /* a verification plays nothing and shows nothing: the options for play say nothing to it */
      const struct {
         int given;
         const char *name;
      } play_only[] = {{opts->record != NULL, "--record"},
                       {opts->replay != NULL, "--replay"},
                       {opts->screen == OPTIONS_SCREEN_WINDOWED, "--windowed"},
                       {opts->screen == OPTIONS_SCREEN_FULL, "--fullscreen"},
                       {opts->scale != 0, "--scale"},
                       {opts->mute, "--mute"},
                       {opts->no_sound, "--no-sound"},
                       {opts->stats, "--stats"}};
      const char *with = NULL;
      // Reports the first play-only option in this list's order. --submit, --server, --name,
      // --no-gamepad and --no-demo are not in the list and are let through.
      for (const auto &o : play_only)
         if (o.given && !with)
            with = o.name;
      if (with)
         return refuse(err, std::string("--verify cannot go with ") + with + ": it plays nothing and shows nothing");
      // With --help or --version, --verify needs no files, since those print and return 0 below.
      if (i == argc && !opts->show_help && !opts->show_version)
         return refuse(err, "--verify needs one replay file or more (- for the standard input)");
      // The files point into argv itself, from the first argument left over to the end.
      opts->files = argv + i;
      opts->file_count = argc - i;
   }
   // These conflicts are checked before --help is honoured, so "--help --record a --replay b"
   // still gives 2.
   if (opts->submit && (opts->record || opts->replay))
      return refuse(err, "--submit sends a replay and plays nothing: it goes with neither --record nor --replay");
   if (opts->record && opts->replay)
      return refuse(err, "--record and --replay cannot go together: a replay is not recorded again");

   // Help is checked before the version, so when both are given only the help is printed.
   if (opts->show_help) {
      print_help(out);
      return 0;
   }
   if (opts->show_version) {
      print_version(out);
      return 0;
   }
   return OPTIONS_PLAY;
}
