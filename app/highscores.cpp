/*
 * Keeps the ten best games in memory and as a tab-separated text file. Loading reads the file and
 * parses it line by line through parse_entry and its number and calendar checks; a file that fails
 * parsing is set aside. Saving formats the table and writes it whole. A finished game goes in
 * through enter_game, which applies game_enters_table and places the entry with insert_highscore,
 * keeping the table best first with ties in arrival order; replay file names are built from each
 * entry's fields.
 */
#include "app/highscores.h"

#include <string.h>
#include <time.h>

#include <algorithm>

#include "support/common.h"
#include "support/files.h"
#include "support/paths.h"

/* Decimal digits only, at most `digits` of them. */
static int parse_number(const std::string &field, int digits, int *value)
{
   // An empty field, or one longer than `digits`, fails before any digit is read; with nine digits
   // at most, the value stays below 1000000000 and fits an int.
   if (field.empty() || (int)field.size() > digits)
      return FALSE;
   int v = 0;
   for (char c : field) {
      if (c < '0' || c > '9')
         return FALSE;
      v = v * 10 + (c - '0');
   }
   *value = v;
   return TRUE;
}

/* A day that is on the calendar: 2026-02-31 is not, 2028-02-29 is. */
static int is_iso_date(const std::string &field)
{
   // February is allowed 29 here; the leap-year test below then refuses the 29th outside leap
   // years.
   static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   int year = 0, month = 0, day = 0;
   if (field.size() != 10 || field[4] != '-' || field[7] != '-' || !parse_number(field.substr(0, 4), 4, &year) ||
       !parse_number(field.substr(5, 2), 2, &month) || !parse_number(field.substr(8, 2), 2, &day) || month < 1 ||
       month > 12 || day < 1 || day > month_days[month - 1])
      return FALSE;
   // Leap years are those divisible by 4 but not by 100, or divisible by 400, so a century year
   // not divisible by 400 has no February 29.
   const int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
   return month == 2 && day == 29 && !leap ? FALSE : TRUE;
}

static int parse_entry(const std::string &line, HIGHSCORE *e, std::string *why)
{
   std::string fields[4];
   size_t start = 0;
   // Each of the first three fields must end at a tab, and the fourth must run to the end with
   // none, so a line has exactly three tabs. "1\t2\t3" fails at the third search, and a fifth
   // field fails at the fourth.
   for (int i = 0; i < 4; i++) {
      const size_t tab = line.find('\t', start);
      if ((i < 3) != (tab != std::string::npos)) {
         *why = "not four fields separated by tabs";
         return FALSE;
      }
      fields[i] = line.substr(start, i < 3 ? tab - start : std::string::npos);
      start = tab + 1;
   }
   if (!parse_number(fields[0], 9, &e->score)) {
      *why = "the score is not a number";
      return FALSE;
   }
   if (!parse_number(fields[1], 2, &e->level) || e->level < 1 || e->level > 10) {
      *why = "the level is not 1 to 10";
      return FALSE;
   }
   if (!is_iso_date(fields[2])) {
      *why = "the date is not a day written YYYY-MM-DD";
      return FALSE;
   }
   // The name must come back from clean_player_name unchanged, so a name the cleaning would alter
   // is refused rather than quietly changed.
   clean_player_name(fields[3].c_str(), e->name);
   if (fields[3] != e->name) {
      *why = "the name is not a clean name of 1 to 16 characters";
      return FALSE;
   }
   memcpy(e->date, fields[2].c_str(), 11);
   return TRUE;
}

int parse_highscores(const std::string &text, HIGHSCORE_TABLE *t, std::string *why)
{
   // The count is reset here and on each failure, so a FALSE return always leaves the table empty.
   t->count = 0;
   int line_number = 0;
   for (const std::string &line : lines_of_text(text)) {
      line_number++;
      HIGHSCORE e;
      std::string reason = "an empty line";
      if (line.empty() || !parse_entry(line, &e, &reason)) {
         *why = "line " + std::to_string(line_number) + ": " + reason;
         t->count = 0;
         return FALSE;
      }
      if (t->count == HIGHSCORE_ENTRIES) {
         *why = "more than ten entries";
         t->count = 0;
         return FALSE;
      }
      t->entries[t->count++] = e;
   }
   // The stable sort by descending score keeps file order among equal scores, the same older-first
   // rule insert_highscore follows.
   std::stable_sort(t->entries, t->entries + t->count,
                    [](const HIGHSCORE &a, const HIGHSCORE &b) { return a.score > b.score; });
   return TRUE;
}

std::string format_highscores(const HIGHSCORE_TABLE *t)
{
   std::string text;
   for (int i = 0; i < t->count; i++) {
      const HIGHSCORE *e = &t->entries[i];
      text += std::to_string(e->score) + "\t" + std::to_string(e->level) + "\t" + e->date + "\t" + e->name + "\n";
   }
   return text;
}

int insert_highscore(HIGHSCORE_TABLE *t, const HIGHSCORE *entry)
{
   int at = 0;
   // Skips every entry whose score is at least the new one, so a tie goes below its equals: with
   // scores 500, 300, 300, 100, a new 300 lands at index 3.
   while (at < t->count && t->entries[at].score >= entry->score)
      at++;
   if (at >= HIGHSCORE_ENTRIES)
      return -1;
   // In a full table, the shift starts at index 9 and overwrites it, dropping the old tenth entry.
   // Otherwise it copies into the free slot at count. Example: full table, at 7: entry 8 moves to
   // 9, entry 7 to 8, and the new entry goes to 7.
   const int last = t->count < HIGHSCORE_ENTRIES ? t->count : HIGHSCORE_ENTRIES - 1;
   for (int i = last; i > at; i--)
      t->entries[i] = t->entries[i - 1];
   t->entries[at] = *entry;
   if (t->count < HIGHSCORE_ENTRIES)
      t->count++;
   return at;
}

int game_enters_table(int score, int jumped)
{
   return score > 0 && !jumped ? TRUE : FALSE;
}

int enter_game(HIGHSCORE_TABLE *t, int score, int level, int jumped, const char *date, const char *name)
{
   if (!game_enters_table(score, jumped))
      return -1;
   HIGHSCORE e;
   e.score = score;
   e.level = level;
   snprintf(e.date, sizeof e.date, "%s", date);
   clean_player_name(name, e.name);
   return insert_highscore(t, &e);
}

std::string highscores_file_path(void)
{
   const std::string dir = player_data_dir();
   return dir.empty() ? "" : join_path(dir, "highscores.txt");
}

std::string highscore_replays_dir(const std::string &table_path)
{
   const size_t slash = table_path.rfind('/');
   // "d/highscores.txt" gives "d/replays"; a path with no slash gives the relative "replays".
   return slash == std::string::npos ? "replays" : table_path.substr(0, slash + 1) + "replays";
}

std::string highscore_replay_stem(const HIGHSCORE *e)
{
   std::string name = e->name;
   // Any character outside letters, digits, '-' and '_' becomes '_', so "a b" gives "a_b", and a
   // name cannot add a '/' or a '.'.
   for (char &c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
         c = '_';
   return std::to_string(e->score) + "-" + std::to_string(e->level) + "-" + e->date + "-" + name;
}

std::string highscore_replay_name(const HIGHSCORE_TABLE *t, int i)
{
   const std::string stem = highscore_replay_stem(&t->entries[i]);
   // Counts the earlier entries that have the same stem. The first keeps the bare stem, the second
   // gets ".2" and the third ".3".
   int same = 0;
   for (int j = 0; j < i; j++)
      same += highscore_replay_stem(&t->entries[j]) == stem;
   /* a stem never holds a '.', so "STEM.2" is no other entry's stem */
   return stem + (same ? "." + std::to_string(same + 1) : "") + ".replay";
}

int load_highscores(const std::string &path, HIGHSCORE_TABLE *t, std::string *notice)
{
   std::string text, why;
   int error;

   t->count = 0;
   notice->clear();
   const int read = read_outside_file(path, TEXT_FILE_MAX_BYTES, &text, &error);
   // No file is a first run: an empty table that may be saved.
   if (read == FILE_MISSING)
      return TRUE;
   if (read != FILE_READ) {
      *notice = "snowhold: " + path + " " + describe_read_result(read, error, TEXT_FILE_MAX_BYTES) +
                "; the high scores are not kept this time";
      return FALSE;
   }
   if (parse_highscores(text, t, &why))
      return TRUE;
   // The failed parse has already emptied t. set_file_aside gives the new name, or "" when it
   // could not move the file; then FALSE keeps the caller from writing over the file.
   const std::string aside = set_file_aside(path);
   if (aside.empty()) {
      *notice = "snowhold: " + path + " is not a high-score table (" + why +
                ") and cannot be set aside; the high scores are not kept this time";
      return FALSE;
   }
   *notice = "snowhold: " + path + " is not a high-score table (" + why + "); kept as " + aside +
             ", and a new table is begun";
   return TRUE;
}

int save_highscores(const std::string &path, const HIGHSCORE_TABLE *t, std::string *notice)
{
   std::string why;
   if (!make_folder_for(path)) {
      *notice = "snowhold: cannot make the folder of " + path + "; the high scores are not saved";
      return FALSE;
   }
   if (!write_file_atomically(path, format_highscores(t), &why)) {
      *notice = "snowhold: cannot write " + path + " (" + why + "); the high scores are not saved";
      return FALSE;
   }
   return TRUE;
}

void today_iso_date(char out[11])
{
   const time_t now = time(NULL);
   struct tm local;
   localtime_r(&now, &local);
   // The 11-byte buffer takes the ten characters of YYYY-MM-DD and the terminator.
   strftime(out, 11, "%Y-%m-%d", &local);
}
