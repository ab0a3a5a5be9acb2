/*
 * Shows the end screen and the high-score table, enters the finished game into the table, and lets
 * a placed player edit the name until ESC is pressed. run_end_screen draws the end lines once,
 * keeps a copy of them, and redraws the table over that copy whenever a key changes something. The
 * table is saved as soon as the game is entered and again on each ENTER, but only when it was
 * loaded from a known path.
 */
#include "game/endscreen.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "game/input.h"
#include "game/switches.h"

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
      // The row being edited shows the typed text with a _ cursor in place of the stored name.
      std::string name = mine && typed ? std::string(typed) + "_" : std::string(e->name);
      textprintf_ex(b, font, left, 240 + 20 * i, mine ? yellow : row_colour, -1, "%2d  %9d  %5d  %-10s  %s", i + 1,
                    e->score, e->level, e->date, name.c_str());
   }
   if (highlight >= 0)
      textout_centre_ex(b, font, "A NEW HIGH SCORE ! TYPE YOUR NAME, THEN PRESS ENTER", b->w / 2, 450, yellow, -1);
}

const char *login_name(void)
{
   // The account name comes first, then the USER variable, then an empty string; the returned text
   // belongs to getpwuid or the environment, not to the caller.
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

void run_end_screen(GAME_ENV *env, int done)
{
   BITMAP *b = env->buffer;
   draw_end_screen(env, done);
   /* the lines stay as drawn; the table is drawn over a copy of them on every change */
   BITMAP *lines = create_bitmap(b->w, b->h);
   // Without the copy, the table is drawn over whatever the buffer holds.
   if (lines)
      blit(b, lines, 0, 0, 0, 0, b->w, b->h);

   const std::string path = highscores_file_path();
   HIGHSCORE_TABLE table;
   std::string notice;
   // A table that did not load is never saved, so the file is not written over with a fresh table.
   const int may_save = !path.empty() && load_highscores(path, &table, &notice);
   report_notice(notice);

   const char *remembered = switches_in_force()->name;
   // Room for ten characters and the terminator.
   char date[11];
   today_iso_date(date);
   // A name remembered from an earlier entry is preferred over the login name; a negative entry is
   // treated as no row to edit.
   const int entry = enter_game(&table, env->score, env->level, env->jumped, date,
                                remembered[0] ? remembered : login_name());
   // Saved at once so the score is kept even if ESC is pressed before a name is confirmed.
   if (entry >= 0 && may_save && !save_highscores(path, &table, &notice))
      report_notice(notice);

   char typed[HIGHSCORE_NAME_MAX + 1] = "";
   int typed_count = 0;
   if (entry >= 0) {
      strcpy(typed, table.entries[entry].name);
      typed_count = (int)strlen(typed);
   }
   /* keys typed during play are not a name */
   clear_keybuf();

   INPUT in;
   take_input(&in, NULL);
   // An ESC still held when the screen opens must be released and pressed again to leave.
   int escape_was_up = !input_held(&in, INPUT_ESC);
   int redraw = TRUE;
   for (;;) {
      if (redraw) {
         if (lines)
            blit(lines, b, 0, 0, 0, 0, b->w, b->h);
         draw_highscores(b, &table, entry, entry >= 0 ? typed : NULL);
         show_buffer(b);
         redraw = FALSE;
      }
      rest(10);
      // before holds the previous poll's keys, so switch handling and ENTER react only to new
      // presses.
      const unsigned before = in.keys;
      take_input(&in, NULL);
      if (input_held(&in, INPUT_ESC)) {
         if (escape_was_up)
            break;
      } else {
         escape_was_up = TRUE;
      }
      /* while a name can be typed, M and N are letters of it */
      INPUT switches = in;
      // Only the copy given to switch handling loses M and N; in keeps them.
      if (entry >= 0)
         switches.keys &= ~(1u << INPUT_M | 1u << INPUT_N);
      if (handle_switch_keys(&switches, before))
         redraw = TRUE;
      if (entry < 0)
         continue;
      char was[sizeof typed];
      memcpy(was, typed, sizeof typed);
      get_keyboard(typed, &typed_count, 0, HIGHSCORE_NAME_MAX);
      if (strcmp(was, typed) != 0)
         redraw = TRUE;
      if (input_pressed(&in, before, INPUT_ENTER)) {
         // The cleaned name is stored in the entry and copied back, so the display shows what is
         // saved.
         clean_player_name(typed, table.entries[entry].name);
         strcpy(typed, table.entries[entry].name);
         typed_count = (int)strlen(typed);
         if (may_save && !save_highscores(path, &table, &notice))
            report_notice(notice);
         remember_player_name(typed);
         redraw = TRUE;
      }
   }
   if (lines)
      destroy_bitmap(lines);
}
