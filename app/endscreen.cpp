#include "app/endscreen.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "game/input.h"
#include "app/submit.h"
#include "app/switches.h"
#include "support/files.h"

/* ---- the end screen's lines ------------------------------------------------------------ */

int draw_end_screen(GAME_ENV *env, int done)
{
   BITMAP *b = env->buffer;
   const int red = makecol(255, 0, 0);
   const int cx = b->w / 2;

   clear(b);
   /* from the state the level sequence ended in, not from the keys now: Escape let go
      after the sequence stopped must not turn a game that was left into a win */
   const int won = game_is_won(env, done);
   if (won) {
      env->level -= 1;
      clear(b);
      textprintf_centre_ex(b, font, cx, 40, red, -1, "YOU WIIIIIIIIIIIIIN ! SANTAS WORKSHOP IS SAVED !");
      textprintf_centre_ex(b, font, cx, 80, red, -1, "LEVEL: %d , SCORE: %d", env->level, env->score);
   } else {
      textprintf_centre_ex(b, font, cx, 40, red, -1, "YOU LOOSE ! SANTAS WORKSHOP IS GONE !");
      textprintf_centre_ex(b, font, cx, 80, red, -1, "LEVEL: %d , SCORE: %d , LIFE:%d", env->level,
                           env->score, env->life);
   }
   /* the second count is the snowballs burst, and the label says so: no miss is counted */
   textprintf_centre_ex(b, font, cx, 120, red, -1, "SHOOTED: %d , BUSTED: %d, SUCCESS RATE: %d %%",
                        env->shots, env->busted, (env->busted * 100 + 100) / (env->shots + 1));
   textprintf_centre_ex(b, font, cx, 160, red, -1, won ? "!!!! YOU CAN TRY AGAIN !!!!" : "!!!! TRY AGAIN !!!!");
   textprintf_centre_ex(b, font, cx, b->h - 30, red, -1, "___ ___ ___ PRESS ___ ESC ___ ___ ___");
   return won ? TRUE : FALSE;
}

/* ---- the table ------------------------------------------------------------------------ */

void draw_highscores(BITMAP *b, const HIGHSCORE_TABLE *t, int highlight, const char *typed)
{
   const int red = makecol(255, 0, 0);
   const int row_colour = makecol(150, 170, 255);
   const int yellow = makecol(255, 255, 0);
   const int left = b->w / 2 - 200; /* a row is 50 characters of 8 pixels */

   textout_centre_ex(b, font, "HIGH SCORES", b->w / 2, 200, red, -1);
   textprintf_ex(b, font, left, 220, red, -1, "%2s  %9s  %5s  %-10s  %s", "", "SCORE", "LEVEL", "DATE", "NAME");
   for (int i = 0; i < t->count; i++) {
      const HIGHSCORE *e = &t->entries[i];
      const int mine = i == highlight;
      std::string name = mine && typed ? std::string(typed) + "_" : std::string(e->name);
      textprintf_ex(b, font, left, 240 + 20 * i, mine ? yellow : row_colour, -1, "%2d  %9d  %5d  %-10s  %s", i + 1,
                    e->score, e->level, e->date, name.c_str());
   }
   if (highlight >= 0)
      textout_centre_ex(b, font, "A NEW HIGH SCORE ! TYPE YOUR NAME, THEN PRESS ENTER", b->w / 2, 450, yellow, -1);
}

const char *login_name(void)
{
   const struct passwd *pw = getpwuid(getuid());
   if (pw && pw->pw_name && pw->pw_name[0])
      return pw->pw_name;
   const char *user = getenv("USER");
   return user ? user : "";
}

static void report_notice(const std::string &notice)
{
   if (!notice.empty())
      fprintf(stderr, "%s\n", notice.c_str());
}

/* ---- the entries' replays ------------------------------------------------------------- */

static std::string entry_replay_path(const std::string &table_path, const HIGHSCORE_TABLE *t, int i)
{
   return highscore_replays_dir(table_path) + "/" + highscore_replay_name(t, i);
}

void keep_entry_replay(const std::string &table_path, const HIGHSCORE_TABLE *before, const HIGHSCORE_TABLE *t,
                       int entry, const std::string &replay_file)
{
   std::string content, why;
   int missing;
   if (!replay_file.empty()) {
      const std::string kept = entry_replay_path(table_path, t, entry);
      if (!read_whole_file(replay_file, &content, &missing, &why) || !make_folder_for(kept) ||
          !write_file_atomically(kept, content, &why))
         report_notice("snowhold: the replay of this game is not kept as " + kept + " (" +
                       (why.empty() ? "its folder cannot be made" : why) + ")");
   }
   if (before->count < HIGHSCORE_ENTRIES)
      return;
   const std::string dropped = entry_replay_path(table_path, before, HIGHSCORE_ENTRIES - 1);
   for (int i = 0; i < t->count; i++)
      if (entry_replay_path(table_path, t, i) == dropped)
         return;
   remove(dropped.c_str());
}

/* The entry's replay follows its new name. */
static void rename_entry_replay(const std::string &old_path, const std::string &new_path)
{
   if (old_path != new_path && rename(old_path.c_str(), new_path.c_str()) != 0 && errno != ENOENT)
      report_notice("snowhold: cannot rename " + old_path + " to " + new_path + ": " + strerror(errno));
}

/* ---- the screens ------------------------------------------------------------------------ */

/* The world table's offer under the table, and its last answer (null for none yet). */
static void draw_world_table_line(BITMAP *b, int offered, const std::string *answer)
{
   const int yellow = makecol(255, 255, 0);
   textout_centre_ex(b, font, offered ? "U: send to the world table" : "(then U: send to the world table)", b->w / 2,
                     470, yellow, -1);
   if (answer)
      textout_centre_ex(b, font, answer->c_str(), b->w / 2, 490, makecol(255, 255, 255), -1);
}

/* TRUE when U is the next key typed; any other key goes back to the keyboard buffer for
   the name. */
static int u_typed_next(void)
{
   if (!keypressed())
      return FALSE;
   int scancode = 0;
   const int k = ureadkey(&scancode);
   if (scancode == KEY_U)
      return TRUE;
   simulate_ukeypress(k, scancode);
   return FALSE;
}

/* TRUE when Escape is held in `in` after it was seen up on this screen: an Escape still
   held from the game does not leave it. *was_up follows the key. */
static int escape_pressed_afresh(const INPUT *in, int *was_up)
{
   if (!input_held(in, INPUT_ESC)) {
      *was_up = TRUE;
      return FALSE;
   }
   return *was_up;
}

void run_end_screen(GAME_ENV *env, int done, const std::string &replay_file)
{
   BITMAP *b = env->buffer;
   draw_end_screen(env, done);
   /* the lines stay as drawn; the table is drawn over a copy of them on every change */
   BITMAP *lines = create_bitmap(b->w, b->h);
   if (lines)
      blit(b, lines, 0, 0, 0, 0, b->w, b->h);

   const std::string path = highscores_file_path();
   HIGHSCORE_TABLE table;
   std::string notice;
   const int may_save = !path.empty() && load_highscores(path, &table, &notice);
   report_notice(notice);

   const char *remembered = switches_in_force()->name;
   char date[11];
   today_iso_date(date);
   const HIGHSCORE_TABLE table_before = table;
   const int entry = enter_game(&table, env->score, env->level, env->jumped, date,
                                remembered[0] ? remembered : login_name());
   if (entry >= 0 && may_save) {
      if (save_highscores(path, &table, &notice))
         keep_entry_replay(path, &table_before, &table, entry, replay_file);
      else
         report_notice(notice);
   }

   char typed[HIGHSCORE_NAME_MAX + 1] = "";
   int typed_count = 0;
   if (entry >= 0) {
      strcpy(typed, table.entries[entry].name);
      typed_count = (int)strlen(typed);
   }
   /* keys typed during play are not a name */
   clear_keybuf();

   /* With a world table named, a game entered here may be sent to it: U, once the name is
      kept with Enter (before, U is a letter of the name) */
   const std::string world = switches_in_force()->score_server;
   const int may_send = entry >= 0 && !world.empty() && !replay_file.empty();
   int u_sends = FALSE;
   std::string answer;

   INPUT in;
   take_input(&in, NULL);
   int escape_was_up = !input_held(&in, INPUT_ESC);
   int redraw = TRUE;
   for (;;) {
      if (redraw) {
         if (lines)
            blit(lines, b, 0, 0, 0, 0, b->w, b->h);
         draw_highscores(b, &table, entry, entry >= 0 ? typed : NULL);
         if (may_send)
            draw_world_table_line(b, u_sends, answer.empty() ? NULL : &answer);
         show_buffer(b);
         redraw = FALSE;
      }
      rest(10);
      const unsigned before = in.keys;
      take_input(&in, NULL);
      if (escape_pressed_afresh(&in, &escape_was_up))
         break;
      /* while a name can be typed, M and N are letters of it */
      INPUT switches = in;
      if (entry >= 0)
         switches.keys &= ~(1u << INPUT_M | 1u << INPUT_N);
      if (handle_switch_keys(&switches, before))
         redraw = TRUE;
      if (entry < 0)
         continue;
      if (u_sends && u_typed_next()) {
         answer = "Sending to the world table...";
         draw_world_table_line(b, u_sends, &answer);
         show_buffer(b);
         SUBMIT_ANSWER sent;
         submit_replay_file(world, replay_file, table.entries[entry].name, &sent);
         answer = sent.message;
         redraw = TRUE;
         continue;
      }
      char was[sizeof typed];
      memcpy(was, typed, sizeof typed);
      get_keyboard(typed, &typed_count, 0, HIGHSCORE_NAME_MAX);
      if (strcmp(was, typed) != 0) {
         u_sends = FALSE;
         redraw = TRUE;
      }
      if (input_pressed(&in, before, INPUT_ENTER)) {
         const std::string old_replay = entry_replay_path(path, &table, entry);
         clean_player_name(typed, table.entries[entry].name);
         strcpy(typed, table.entries[entry].name);
         typed_count = (int)strlen(typed);
         if (may_save) {
            if (save_highscores(path, &table, &notice))
               rename_entry_replay(old_replay, entry_replay_path(path, &table, entry));
            else
               report_notice(notice);
         }
         remember_player_name(typed);
         u_sends = may_send;
         redraw = TRUE;
      }
   }
   if (lines)
      destroy_bitmap(lines);
}

void run_replay_end_screen(GAME_ENV *env, int done)
{
   BITMAP *b = env->buffer;
   draw_end_screen(env, done);
   textout_centre_ex(b, font, "END OF THE REPLAY", b->w / 2, 200, makecol(255, 255, 0), -1);
   show_buffer(b);

   INPUT in;
   take_input(&in, NULL);
   int escape_was_up = !input_held(&in, INPUT_ESC);
   do {
      rest(10);
      take_input(&in, NULL);
   } while (!escape_pressed_afresh(&in, &escape_was_up));
}
