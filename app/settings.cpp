#include "app/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <allegro.h>

#include "support/files.h"
#include "support/paths.h"

void init_settings(SETTINGS *s)
{
   s->scale = 1;
   s->fullscreen = -1;
   s->music = 1;
   s->sounds = 1;
   s->demo = 1;
   s->name[0] = '\0';
   s->score_server[0] = '\0';
}

std::string settings_file_path(void)
{
   const std::string dir = player_config_dir();
   return dir.empty() ? "" : join_path(dir, "settings.cfg");
}

/* The shape Allegro's reader takes without guessing: blank, "# comment", "[section]" or
   "key = value". FALSE, with the reason, for anything else. */
static int check_settings_text(const std::string &text, std::string *why)
{
   if (text.find('\0') != std::string::npos) {
      *why = "it holds a NUL byte";
      return FALSE;
   }
   size_t start = 0;
   for (int line_number = 1; start < text.size(); line_number++) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos)
         end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#')
         continue;
      const size_t last = line.find_last_not_of(" \t\r");
      if (line[first] == '[' && line[last] == ']')
         continue;
      const size_t equals = line.find('=');
      if (equals != std::string::npos && equals > first)
         continue;
      *why = "line " + std::to_string(line_number) + " is not 'key = value'";
      return FALSE;
   }
   return TRUE;
}

/* A switch's value in any of its spellings; -1 for none of them. */
static int parse_switch(const char *value)
{
   static const char *const off[] = {"0", "no", "off", "false"};
   static const char *const on[] = {"1", "yes", "on", "true"};
   for (int i = 0; i < 4; i++) {
      if (strcasecmp(value, off[i]) == 0)
         return 0;
      if (strcasecmp(value, on[i]) == 0)
         return 1;
   }
   return -1;
}

/* Reads the keys from Allegro's current configuration into *s; FALSE, with the reason,
   at the first value out of range. */
static int read_settings_keys(SETTINGS *s, std::string *why)
{
   const char *value = get_config_string(NULL, "scale", NULL);
   if (value) {
      char *end;
      const long scale = strtol(value, &end, 10);
      if (end == value || *end != '\0' || scale < 1 || scale > 4) {
         *why = std::string("scale = ") + value + " is not 1 to 4";
         return FALSE;
      }
      s->scale = (int)scale;
   }
   struct {
      const char *key;
      int *field;
   } switches[] = {{"fullscreen", &s->fullscreen}, {"music", &s->music}, {"sounds", &s->sounds},
                   {"demo", &s->demo}};
   for (const auto &sw : switches) {
      value = get_config_string(NULL, sw.key, NULL);
      if (!value)
         continue;
      const int on = parse_switch(value);
      if (on < 0) {
         *why = std::string(sw.key) + " = " + value + " is not 0 or 1";
         return FALSE;
      }
      *sw.field = on;
   }
   value = get_config_string(NULL, "name", NULL);
   if (value && value[0])
      clean_player_name(value, s->name);
   value = get_config_string(NULL, "score_server", NULL);
   if (value) {
      const size_t length = strlen(value);
      int printable = TRUE;
      for (size_t i = 0; i < length; i++)
         if ((unsigned char)value[i] <= ' ' || (unsigned char)value[i] >= 127)
            printable = FALSE;
      if (length > 0 && (length > SETTINGS_SERVER_MAX || !printable ||
                         (strncmp(value, "http://", 7) != 0 && strncmp(value, "https://", 8) != 0))) {
         *why = std::string("score_server = ") + value + " is not an http:// or https:// address";
         return FALSE;
      }
      memcpy(s->score_server, value, length + 1);
   }
   return TRUE;
}

static std::string config_override;

void keep_settings_override(const char *data)
{
   config_override = data ? data : "";
}

/* The file as Allegro's current configuration, for the length of `use`. Allegro sends
   every write to its override configuration while one is set, so the shell's is lifted
   meanwhile and set again afterwards. */
template <typename USE> static int with_config_file(const std::string &path, USE use)
{
   if (!config_override.empty())
      override_config_file(NULL);
   push_config_state();
   set_config_file(path.c_str());
   const int result = use();
   flush_config_file();
   pop_config_state();
   if (!config_override.empty())
      override_config_data(config_override.c_str(), (int)config_override.size());
   return result;
}

enum { SETTINGS_READ, SETTINGS_MISSING, SETTINGS_DAMAGED, SETTINGS_UNREADABLE };

/* Reads and judges the file; *s takes its keys only when it is SETTINGS_READ. */
static int judge_settings_file(const std::string &path, SETTINGS *s, std::string *text, std::string *why)
{
   int missing;

   if (!read_whole_file(path, text, &missing, why))
      return missing ? SETTINGS_MISSING : SETTINGS_UNREADABLE;
   SETTINGS read = *s;
   if (!check_settings_text(*text, why) ||
       !with_config_file(path, [&] { return read_settings_keys(&read, why); }))
      return SETTINGS_DAMAGED;
   *s = read;
   return SETTINGS_READ;
}

int load_settings(SETTINGS *s, const std::string &path, std::string *notice)
{
   std::string text, why;

   notice->clear();
   switch (judge_settings_file(path, s, &text, &why)) {
   case SETTINGS_UNREADABLE:
      *notice = "snowhold: cannot read " + path + " (" + why + "); the settings are not used";
      return FALSE;
   case SETTINGS_DAMAGED:
      *notice = "snowhold: " + path + " is damaged (" + why + "); the settings are not used";
      return FALSE;
   default:
      return TRUE;
   }
}

static void write_settings_keys(const SETTINGS *s)
{
   set_config_int(NULL, "scale", s->scale);
   /* not chosen: no key, so that config.txt's driver keeps deciding */
   set_config_string(NULL, "fullscreen", s->fullscreen < 0 ? NULL : s->fullscreen ? "1" : "0");
   set_config_int(NULL, "music", s->music ? 1 : 0);
   set_config_int(NULL, "sounds", s->sounds ? 1 : 0);
   set_config_string(NULL, "name", s->name[0] ? s->name : NULL);
   set_config_string(NULL, "score_server", s->score_server[0] ? s->score_server : NULL);
}

int save_settings(const SETTINGS *s, const std::string &path, std::string *notice)
{
   std::string text, why;

   notice->clear();
   if (!make_folder_for(path)) {
      *notice = "snowhold: cannot make the folder of " + path + "; the settings are not saved";
      return FALSE;
   }
   /* the new file starts as a copy of the old one, so that what else it holds stays */
   SETTINGS old;
   init_settings(&old);
   switch (judge_settings_file(path, &old, &text, &why)) {
   case SETTINGS_UNREADABLE:
      *notice = "snowhold: cannot read " + path + " (" + why + "); the settings are not saved";
      return FALSE;
   case SETTINGS_DAMAGED:
      if (set_file_aside(path).empty()) {
         *notice = "snowhold: " + path + " is damaged and cannot be set aside; the settings are not saved";
         return FALSE;
      }
      text.clear();
      break;
   case SETTINGS_MISSING:
      text.clear();
      break;
   }
   const std::string temp = create_temp_beside(path, &why);
   if (temp.empty() || !write_whole_file(temp, text, &why)) {
      if (!temp.empty())
         remove(temp.c_str());
      *notice = "snowhold: cannot write " + path + " (" + why + "); the settings are not saved";
      return FALSE;
   }
   with_config_file(temp, [&] {
      write_settings_keys(s);
      return TRUE;
   });
   if (!replace_with_temp(temp, path, &why)) {
      *notice = "snowhold: cannot write " + path + " (" + why + "); the settings are not saved";
      return FALSE;
   }
   return TRUE;
}
