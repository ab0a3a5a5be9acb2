#include "app/scorefile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "game/replay.h"
#include "support/files.h"
#include "support/folderlock.h"

static void report_notice(const std::string &notice)
{
   if (!notice.empty())
      fprintf(stderr, "%s\n", notice.c_str());
}

static std::string entry_replay_path(const std::string &table_path, const HIGHSCORE_TABLE *t, int i)
{
   return highscore_replays_dir(table_path) + "/" + highscore_replay_name(t, i);
}

static int same_entry(const HIGHSCORE *a, const HIGHSCORE *b)
{
   return a->score == b->score && a->level == b->level && !strcmp(a->date, b->date) && !strcmp(a->name, b->name);
}

/* The rank of row i among the rows equal to it, counted from 1 at the top. */
static int rank_of_row(const HIGHSCORE_TABLE *t, int i)
{
   int rank = 0;
   for (int j = 0; j <= i; j++)
      rank += same_entry(&t->entries[j], &t->entries[i]);
   return rank;
}

/* Moves the replays of a table changed from `before` to `after`: before's row i is
   after's row to[i], or dropped when to[i] is -1. A dropped row's replay is deleted; a
   replay whose name changes is moved aside first and then to its new name, so that names
   passed from one row to the next in one change never meet, and none is replaced. */
static void move_entry_replays(const std::string &table_path, const HIGHSCORE_TABLE *before,
                               const HIGHSCORE_TABLE *after, const int *to)
{
   std::vector<std::string> kept_names;
   for (int j = 0; j < after->count; j++)
      kept_names.push_back(entry_replay_path(table_path, after, j));
   std::vector<std::pair<std::string, std::string>> moving;
   for (int i = 0; i < before->count; i++) {
      const std::string old_path = entry_replay_path(table_path, before, i);
      if (to[i] < 0) {
         int still_named = FALSE;
         for (const std::string &name : kept_names)
            still_named |= name == old_path;
         if (!still_named)
            unlink(old_path.c_str());
         continue;
      }
      const std::string new_path = kept_names[to[i]];
      if (new_path == old_path)
         continue;
      if (rename(old_path.c_str(), (old_path + ".moving").c_str()) == 0)
         moving.push_back({old_path + ".moving", new_path});
      else if (errno != ENOENT)
         report_notice("snowhold: cannot rename " + old_path + " to " + new_path + ": " + strerror(errno));
   }
   for (const auto &m : moving)
      if (!rename_without_replace(m.first, m.second))
         report_notice("snowhold: cannot rename a replay to " + m.second + " (" + strerror(errno) + "); it is kept as " +
                       m.first);
}

void keep_entry_replay(const std::string &table_path, const HIGHSCORE_TABLE *before, const HIGHSCORE_TABLE *t,
                       int entry, const std::string &replay_file)
{
   int to[HIGHSCORE_ENTRIES];
   for (int i = 0; i < before->count; i++)
      to[i] = i < entry ? i : i + 1 < t->count ? i + 1 : -1;
   move_entry_replays(table_path, before, t, to);
   if (replay_file.empty())
      return;
   const std::string kept = entry_replay_path(table_path, t, entry);
   std::string content, why;
   int error;
   const int read = read_outside_file(replay_file, REPLAY_FILE_MAX, &content, &error);
   TEMP_FILE out;
   if (read != FILE_READ)
      why = replay_file + " " + describe_read_result(read, error, REPLAY_FILE_MAX);
   else if (!make_folder_for(kept))
      why = "its folder cannot be made";
   else if (open_temp_file(&out, kept, &why)) {
      write_temp_file(&out, content.data(), content.size());
      int taken;
      if (commit_temp_file(&out, FALSE, &why, &taken))
         return;
      if (taken)
         why = "another file has that name";
   }
   report_notice("snowhold: the replay of this game is not kept as " + kept + " (" + why + ")");
}

/* Locks the table's folder; FALSE with the notice when another game holds it too long. */
static int lock_table(FOLDER_LOCK *lock, const std::string &path, std::string *notice)
{
   std::string why;
   make_folder_for(path);
   if (lock_folder(lock, folder_of(path), FOLDER_LOCK_WAIT_MS, &why))
      return TRUE;
   *notice = "snowhold: " + path + " is not saved: " + why;
   return FALSE;
}

int enter_game_in_file(const std::string &path, int score, int level, int jumped, const char *date,
                       const char *name, const std::string &replay_file, HIGHSCORE_TABLE *t, SCORE_ENTRY *mine,
                       int *index, std::string *notice)
{
   FOLDER_LOCK lock;
   *index = -1;
   mine->rank = 0;
   t->count = 0;
   notice->clear();
   if (!game_enters_table(score, jumped)) {
      /* nothing to write: the table is only shown, and a rename puts any whole file in place */
      std::string said;
      const int read = load_highscores(path, t, &said);
      report_notice(said);
      return read;
   }
   if (!lock_table(&lock, path, notice)) {
      *index = enter_game(t, score, level, jumped, date, name);
      return FALSE;
   }
   std::string said;
   int done = load_highscores(path, t, &said);
   report_notice(said);
   const HIGHSCORE_TABLE before = *t;
   *index = enter_game(t, score, level, jumped, date, name);
   if (*index >= 0 && done && (done = save_highscores(path, t, notice))) {
      keep_entry_replay(path, &before, t, *index, replay_file);
      mine->entry = t->entries[*index];
      mine->rank = rank_of_row(t, *index);
   }
   unlock_folder(&lock);
   return done;
}

int rename_entry_in_file(const std::string &path, SCORE_ENTRY *mine, const char *name, HIGHSCORE_TABLE *t,
                         int *index, std::string *notice)
{
   FOLDER_LOCK lock;
   *index = -1;
   notice->clear();
   if (mine->rank == 0)
      return TRUE;
   if (!lock_table(&lock, path, notice))
      return FALSE;
   HIGHSCORE_TABLE now;
   std::string said;
   int done = load_highscores(path, &now, &said);
   report_notice(said);
   /* equal rows are alike but for their replays, and are told apart by their order:
      another game's entry goes below them and only the last row drops */
   int row = -1, equal = 0;
   for (int i = 0; done && i < now.count; i++)
      if (same_entry(&now.entries[i], &mine->entry) && ++equal <= mine->rank)
         row = i;
   if (done && row >= 0) {
      const HIGHSCORE_TABLE before = now;
      clean_player_name(name, now.entries[row].name);
      if ((done = save_highscores(path, &now, notice))) {
         int to[HIGHSCORE_ENTRIES];
         for (int i = 0; i < now.count; i++)
            to[i] = i;
         move_entry_replays(path, &before, &now, to);
         mine->entry = now.entries[row];
         mine->rank = rank_of_row(&now, row);
      }
   } else if (done) {
      mine->rank = 0;
   }
   if (done) {
      *t = now;
      *index = row;
   }
   unlock_folder(&lock);
   return done;
}
