/* The configuration step of start-up: the eight lines of config.txt read into the game's
   settings, with what the step says kept for a player who started the game from a menu. */
#include "app/config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "game/game.h"
#include "support/grafic.h"
#include "support/paths.h"
#include "support/str.h"

/* the file being read, and the line just read from it */
static FILE *config_file = NULL;
static char config_line[1024];

typedef struct CONFIG_KEYWORD {
   const char *text;
   int value;
} CONFIG_KEYWORD;

/* Tried in this order, each over its own length: GFX_DIRECTX_WIN before its prefix. */
static const CONFIG_KEYWORD gfx_keywords[] = {
   {"GFX_AUTODETECT", GFX_AUTODETECT},
   {"GFX_DIRECTX_WIN", GFX_DIRECTX_WIN},
   {"GFX_DIRECTX", GFX_DIRECTX},
   {"GFX_OPENGL_WINDOWED", GFX_OPENGL_WINDOWED},
   {"GFX_OPENGL_FULLSCREEN", GFX_OPENGL_FULLSCREEN},
};

static const CONFIG_KEYWORD cpu_keywords[] = {
   {"CPU_USE_FULL", CPU_MODE_FULL},
   {"CPU_USE_NICE", 0},
   {"CPU_USE_LESS", 10},
   {"CPU_USE_IDLE", CPU_MODE_IDLE},
};

/* What is shown when line n + 1 cannot be read. */
static const char *const unreadable_line[8] = {
   "FATAL ERROR: Can not read comment ( line 1 ) in config.txt file ! \n",
   "FATAL ERROR: Can not read GFX_CONFIG_MODE in config.txt file ! \n",
   "FATAL ERROR: Can not read comment ( line 3 ) in config.txt file ! \n",
   "FATAL ERROR: Can not read CPU_MODE in config.txt file ! \n",
   "FATAL ERROR: Can not read comment ( line 5 ) in config.txt file ! \n",
   "FATAL ERROR: Can not read DRAWING_UPDATE_RATE in config.txt file !",
   "FATAL ERROR: Can not read comment ( line 7 ) in config.txt file ! \n",
   "FATAL ERROR: Can not read LOGIC_RATE in config.txt file !",
};

/* What the configuration step said, in order, each text ending its line: the step runs
   before Allegro starts, so it prints, and a player who started the game from a desktop
   menu reads no standard output. The shell shows it again in a message box. */
static std::string config_said;

/* Shows one text of the configuration step and keeps it; a text that does not end its
   line gets a line end on the standard output, so that the next one starts afresh. */
static void say_config(const char *text)
{
   allegro_message("%s", text);
   config_said += text;
   const size_t n = strlen(text);
   if (n == 0 || text[n - 1] != '\n') {
      if (!system_driver || !system_driver->message)
         fputs("\n", stdout);
      config_said += "\n";
   }
}

void show_config_said(void)
{
   if (!config_said.empty() && !isatty(STDOUT_FILENO))
      allegro_message("%s", config_said.c_str());
   config_said.clear();
}

/* Sets *field from the first keyword the line begins with; FALSE when none matches. */
static int match_keyword(const char *line, const CONFIG_KEYWORD *keywords, int count, int *field)
{
   for (int i = 0; i < count; i++) {
      if (strncmp(line, keywords[i].text, strlen(keywords[i].text)) == 0) {
         *field = keywords[i].value;
         return TRUE;
      }
   }
   return FALSE;
}

/* A rate line: base-10 as strtol reads it, kept when in 1..1000000, else the default. */
static void read_rate(const char *line, int *field, int default_rate, const char *too_small,
                      const char *too_large)
{
   /* judged before narrowing to int, so that 2^32 + 1 is not taken for 1 */
   long value = strtol(line, NULL, 10);

   if (value <= 0) {
      say_config(too_small);
      *field = default_rate;
   } else if (value > 1000000) {
      say_config(too_large);
      *field = default_rate;
   } else {
      *field = (int)value;
   }
}

static void judge_config_line(GAME_ENV *env, int line_number, const char *line)
{
   switch (line_number) {
   case 2:
      if (!match_keyword(line, gfx_keywords, sizeof gfx_keywords / sizeof gfx_keywords[0], &env->gfx_card))
         say_config("WARNING: NO USABLE GFX_MODE LOADED FROM CONFIG FILE ! USING DEFAULT "
                    "GFX_OPENGL_WINDOWED !\n");
      break;
   case 4:
      if (!match_keyword(line, cpu_keywords, sizeof cpu_keywords / sizeof cpu_keywords[0], &env->cpu_mode))
         say_config("WARNING: NO USABLE CPU_MODE LOADED FROM CONFIG FILE ! USING DEFAULT "
                    "CPU_FULL_USE !\n");
      break;
   case 6:
      read_rate(line, &env->draw_rate, 20000,
                "WARNING: You can not have a negative or zero GFX_UPDATE_RATE\nDefault value ( 20000 ) will "
                "be used",
                "WARNING: You would not want to have a 1 second GFX_UPDATE_RATE, no ?\nDefault value ( "
                "20000 ) will be used");
      break;
   case 8:
      read_rate(line, &env->logic_rate, 10000,
                "WARNING: You can not have a negative or zero LOGIC_RATE\nDefault value ( 10000 ) will be "
                "used",
                "WARNING: You would not want to have a 1 second LOGIC_RATE, no ?\nDefault value ( 10000 ) "
                "will be used");
      break;
   default: /* odd lines are comments */
      break;
   }
}

int load_config_file(GAME_ENV *env, const char *file_name)
{
   /* what is kept for the message box is this file's alone */
   config_said.clear();
   config_file = fopen(file_name, "rt");
   if (!config_file) {
      say_config("FATAL ERROR: Can not open config.txt file ! \n");
      return FALSE;
   }
   fill_str(config_line, 0, sizeof config_line);
   for (int line_number = 1; line_number <= 8; line_number++) {
      if (!fgets(config_line, sizeof config_line, config_file)) {
         say_config(unreadable_line[line_number - 1]);
         fclose(config_file);
         config_file = NULL;
         return FALSE;
      }
      judge_config_line(env, line_number, config_line);
   }
   fclose(config_file);
   config_file = NULL;
   return TRUE;
}

void configure_game(GAME_ENV **env)
{
   if (!load_config_file(*env, find_config_file().c_str())) {
      /* Allegro started only to show why the game does not start; its X11 start-up
         crashes where no display can be opened */
      if (!isatty(STDOUT_FILENO) && x_display_available() && allegro_init() == 0) {
         show_config_said();
         allegro_exit();
      }
      exit(0);
   }
}
