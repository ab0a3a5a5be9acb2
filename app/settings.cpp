#include "app/settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "support/files.h"
#include "support/folderlock.h"
#include "support/paths.h"

void init_settings(SETTINGS *s)
{
   s->scale = 1;
   s->fullscreen = -1;
   s->music = 1;
   s->sounds = 1;
   s->demo = 1;
   s->name[0] = '\0';
   s->pad_deadzone = 20;
   s->pad_speed = 100;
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
   int line_number = 0;
   for (const std::string &line : lines_of_text(text)) {
      line_number++;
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

/* One line of the file: its text without the line end, and for a key line of the
   section before the first [section], its key and value with the blanks around them
   trimmed. The value is all that follows the first '=': a name may begin with '=' or
   hold one. */
typedef struct SETTINGS_LINE {
   std::string text;
   std::string key; /* "" for any other line */
   std::string value;
} SETTINGS_LINE;

static std::string trim_blanks(const std::string &s)
{
   const size_t first = s.find_first_not_of(" \t\r");
   if (first == std::string::npos)
      return "";
   return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

/* The text's lines; a text that check_settings_text passed. */
static std::vector<SETTINGS_LINE> split_settings_lines(const std::string &text)
{
   std::vector<SETTINGS_LINE> lines;
   int in_section = FALSE;
   for (const std::string &text_line : lines_of_text(text)) {
      SETTINGS_LINE line;
      line.text = text_line;
      const std::string trimmed = trim_blanks(line.text);
      if (!trimmed.empty() && trimmed[0] == '[')
         in_section = TRUE;
      const size_t equals = trimmed.find('=');
      if (!in_section && !trimmed.empty() && trimmed[0] != '#' && equals != std::string::npos) {
         line.key = trim_blanks(trimmed.substr(0, equals));
         line.value = trim_blanks(trimmed.substr(equals + 1));
      }
      lines.push_back(line);
   }
   return lines;
}

/* The value of the key's last line, as a reader that takes each line in turn keeps it;
   null when no line has the key. */
static const std::string *find_settings_value(const std::vector<SETTINGS_LINE> &lines, const char *key)
{
   const std::string *found = NULL;
   for (const SETTINGS_LINE &line : lines)
      if (!line.key.empty() && strcasecmp(line.key.c_str(), key) == 0)
         found = &line.value;
   return found;
}

/* Reads the keys into *s; FALSE, with the reason, at the first value out of range. */
static int read_settings_keys(const std::vector<SETTINGS_LINE> &lines, SETTINGS *s, std::string *why)
{
   struct {
      const char *key;
      int *field, low, high;
   } numbers[] = {{"scale", &s->scale, 1, 4}, {"pad_deadzone", &s->pad_deadzone, 0, 90}, {"pad_speed", &s->pad_speed, 10, 400}};
   const std::string *value;
   for (const auto &n : numbers) {
      value = find_settings_value(lines, n.key);
      if (!value)
         continue;
      char *end;
      const long number = strtol(value->c_str(), &end, 10);
      if (end == value->c_str() || *end != '\0' || number < n.low || number > n.high) {
         *why = std::string(n.key) + " = " + *value + " is not " + std::to_string(n.low) + " to " + std::to_string(n.high);
         return FALSE;
      }
      *n.field = (int)number;
   }
   struct {
      const char *key;
      int *field;
   } switches[] = {{"fullscreen", &s->fullscreen}, {"music", &s->music}, {"sounds", &s->sounds},
                   {"demo", &s->demo}};
   for (const auto &sw : switches) {
      value = find_settings_value(lines, sw.key);
      if (!value)
         continue;
      const int on = parse_switch(value->c_str());
      if (on < 0) {
         *why = std::string(sw.key) + " = " + *value + " is not 0 or 1";
         return FALSE;
      }
      *sw.field = on;
   }
   value = find_settings_value(lines, "score_server");
   if (value) {
      int printable = TRUE;
      for (unsigned char c : *value)
         if (c <= ' ' || c >= 127)
            printable = FALSE;
      if (!value->empty() && (value->size() > SETTINGS_SERVER_MAX || !printable ||
                              (value->compare(0, 7, "http://") != 0 && value->compare(0, 8, "https://") != 0))) {
         *why = "score_server = " + *value + " is not an http:// or https:// address";
         return FALSE;
      }
      memcpy(s->score_server, value->c_str(), value->size() + 1);
   }
   value = find_settings_value(lines, "name");
   if (value && !value->empty())
      clean_player_name(value->c_str(), s->name);
   return TRUE;
}

enum { SETTINGS_READ, SETTINGS_MISSING, SETTINGS_DAMAGED, SETTINGS_REFUSED };

/* Reads and judges the file; *s takes its keys only when it is SETTINGS_READ. */
static int judge_settings_file(const std::string &path, SETTINGS *s, std::string *text, std::string *why)
{
   int error;
   const int read = read_outside_file(path, TEXT_FILE_MAX_BYTES, text, &error);
   if (read == FILE_MISSING)
      return SETTINGS_MISSING;
   if (read != FILE_READ) {
      *why = describe_read_result(read, error, TEXT_FILE_MAX_BYTES);
      return SETTINGS_REFUSED;
   }
   SETTINGS got = *s;
   if (!check_settings_text(*text, why) || !read_settings_keys(split_settings_lines(*text), &got, why))
      return SETTINGS_DAMAGED;
   *s = got;
   return SETTINGS_READ;
}

int load_settings(SETTINGS *s, const std::string &path, std::string *notice)
{
   std::string text, why;

   notice->clear();
   switch (judge_settings_file(path, s, &text, &why)) {
   case SETTINGS_REFUSED:
      *notice = "snowhold: " + path + " " + why + "; the settings are not used";
      return FALSE;
   case SETTINGS_DAMAGED:
      *notice = "snowhold: " + path + " is damaged (" + why + "); the settings are not used";
      return FALSE;
   default:
      return TRUE;
   }
}

/* Sets the key's line to "key = value", or removes it when value is null; a key no line
   has goes at the end of the section before the first [section]. Lines of the key after
   the first go, so that no older value outlives the new one. */
static void set_settings_line(std::vector<SETTINGS_LINE> *lines, const char *key, const char *value)
{
   int set = FALSE;
   size_t section_start = lines->size();
   for (size_t i = 0; i < lines->size(); i++) {
      const std::string trimmed = trim_blanks((*lines)[i].text);
      if (section_start == lines->size() && !trimmed.empty() && trimmed[0] == '[')
         section_start = i;
   }
   for (size_t i = 0; i < lines->size();) {
      SETTINGS_LINE *line = &(*lines)[i];
      if (line->key.empty() || strcasecmp(line->key.c_str(), key) != 0) {
         i++;
         continue;
      }
      if (value && !set) {
         line->text = std::string(key) + " = " + value;
         line->value = value;
         set = TRUE;
         i++;
      } else {
         lines->erase(lines->begin() + (long)i);
         if (i < section_start)
            section_start--;
      }
   }
   if (value && !set) {
      SETTINGS_LINE line;
      line.text = std::string(key) + " = " + value;
      line.key = key;
      line.value = value;
      lines->insert(lines->begin() + (long)section_start, line);
   }
}

static std::string join_settings_lines(const std::vector<SETTINGS_LINE> &lines)
{
   std::string text;
   for (const SETTINGS_LINE &line : lines)
      text += line.text + "\n";
   return text;
}

static void write_settings_keys(const SETTINGS *s, unsigned keys, std::vector<SETTINGS_LINE> *lines)
{
   const std::string scale = std::to_string(s->scale);
   if (keys & SETTINGS_KEY_SCALE)
      set_settings_line(lines, "scale", scale.c_str());
   /* not chosen: no key, so that config.txt's driver keeps deciding */
   if (keys & SETTINGS_KEY_FULLSCREEN)
      set_settings_line(lines, "fullscreen", s->fullscreen < 0 ? NULL : s->fullscreen ? "1" : "0");
   if (keys & SETTINGS_KEY_MUSIC)
      set_settings_line(lines, "music", s->music ? "1" : "0");
   if (keys & SETTINGS_KEY_SOUNDS)
      set_settings_line(lines, "sounds", s->sounds ? "1" : "0");
   if (keys & SETTINGS_KEY_NAME)
      set_settings_line(lines, "name", s->name[0] ? s->name : NULL);
}

/* The save itself, with the folder locked. */
static int save_locked_settings(const SETTINGS *s, unsigned keys, const std::string &path, std::string *notice)
{
   std::string text, why;
   SETTINGS old;
   init_settings(&old);
   switch (judge_settings_file(path, &old, &text, &why)) {
   case SETTINGS_REFUSED:
      *notice = "snowhold: " + path + " " + why + "; the settings are not saved";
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
   std::vector<SETTINGS_LINE> lines = split_settings_lines(text);
   write_settings_keys(s, keys, &lines);
   if (!write_file_atomically(path, join_settings_lines(lines), &why)) {
      *notice = "snowhold: cannot write " + path + " (" + why + "); the settings are not saved";
      return FALSE;
   }
   return TRUE;
}

int save_settings_keys(const SETTINGS *s, unsigned keys, const std::string &path, std::string *notice)
{
   notice->clear();
   if (!make_folder_for(path)) {
      *notice = "snowhold: cannot make the folder of " + path + "; the settings are not saved";
      return FALSE;
   }
   FOLDER_LOCK lock;
   std::string why;
   if (!lock_folder(&lock, folder_of(path), FOLDER_LOCK_WAIT_MS, &why)) {
      *notice = "snowhold: " + path + " is not saved: " + why;
      return FALSE;
   }
   const int saved = save_locked_settings(s, keys, path, notice);
   unlock_folder(&lock);
   return saved;
}

int save_settings(const SETTINGS *s, const std::string &path, std::string *notice)
{
   return save_settings_keys(s, SETTINGS_KEYS_ALL, path, notice);
}
