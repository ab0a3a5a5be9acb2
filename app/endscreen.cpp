#include "app/endscreen.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "game/input.h"
#include "app/scorefile.h"
#include "app/signals.h"
#include "app/submit.h"
#include "app/switches.h"
#include "game/screen.h"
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

/* ---- the screens ------------------------------------------------------------------------ */

/* The end screen of a game: its lines, the table below them, and the entry's name open
   to retyping. */
typedef struct END_SCREEN {
   BITMAP *b;
   BITMAP *lines; /* the lines as drawn; the table is drawn over a copy of them */
   std::string path;
   HIGHSCORE_TABLE table;     /* as the file held it at the last change of this game's */
   SCORE_ENTRY mine;          /* this game's entry as written; rank 0 when it is not */
   std::string last_notice;   /* the last notice said, not said again */
   int entry;                 /* its row in table, or -1 */
   char typed[HIGHSCORE_NAME_MAX + 1];
   int typed_count;
   int redraw;
   /* With a world table named, a game entered here may be sent to it with U, once the
      name is kept with Enter (before, U is a letter of the name) */
   std::string world;       /* its address; "" for none */
   std::string replay_file; /* the game's replay */
   int may_send;
   int u_sends;             /* the name is kept: U sends */
   std::string answer;      /* the table's last answer; "" none yet */
} END_SCREEN;

/* The world table's offer under the table, and its last answer. */
static void draw_world_table_line(const END_SCREEN *e)
{
   const int yellow = makecol(255, 255, 0);
   textout_centre_ex(e->b, font, e->u_sends ? "U: send to the world table" : "(then U: send to the world table)",
                     e->b->w / 2, 470, yellow, -1);
   if (!e->answer.empty())
      textout_centre_ex(e->b, font, e->answer.c_str(), e->b->w / 2, 490, makecol(255, 255, 255), -1);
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

/* Sends the game to the world table, showing that it is on its way, then the answer. */
static void send_to_world_table(END_SCREEN *e)
{
   e->answer = "Sending to the world table...";
   draw_world_table_line(e);
   show_buffer(e->b);
   SUBMIT_ANSWER sent;
   submit_replay_file(e->world, e->replay_file, e->table.entries[e->entry].name, &sent);
   e->answer = sent.message;
   e->redraw = TRUE;
}

static void draw_end_table(SCREEN *s)
{
   END_SCREEN *e = (END_SCREEN *)s->data;
   if (!e->redraw)
      return;
   if (e->lines)
      blit(e->lines, e->b, 0, 0, 0, 0, e->b->w, e->b->h);
   draw_highscores(e->b, &e->table, e->entry, e->entry >= 0 ? e->typed : NULL);
   if (e->may_send)
      draw_world_table_line(e);
   show_buffer(e->b);
   e->redraw = FALSE;
}

static void ask_end_table_again(SCREEN *s)
{
   ((END_SCREEN *)s->data)->redraw = TRUE;
}

/* Typed keys edit the entry's name; Enter saves it and remembers it. */
static int update_end_screen(SCREEN *s, const INPUT *before)
{
   END_SCREEN *e = (END_SCREEN *)s->data;
   if (quit_signal_caught())
      return SCREEN_DONE;
   if (e->entry < 0)
      return SCREEN_GOES_ON;
   if (e->u_sends && u_typed_next()) {
      send_to_world_table(e);
      return SCREEN_GOES_ON;
   }
   char was[sizeof e->typed];
   memcpy(was, e->typed, sizeof e->typed);
   get_keyboard(e->typed, &e->typed_count, 0, HIGHSCORE_NAME_MAX);
   if (strcmp(was, e->typed) != 0) {
      e->u_sends = FALSE;
      e->redraw = TRUE;
   }
   if (input_pressed(s->input, before->keys, INPUT_ENTER)) {
      char name[HIGHSCORE_NAME_MAX + 1];
      std::string notice;
      clean_player_name(e->typed, name);
      strcpy(e->typed, name);
      e->typed_count = (int)strlen(e->typed);
      /* the table as the file holds it now, with this game's entry renamed */
      int row;
      if (e->mine.rank > 0 && rename_entry_in_file(e->path, &e->mine, name, &e->table, &row, &notice))
         e->entry = row; /* -1: other games' entries have pushed it out */
      else
         strcpy(e->table.entries[e->entry].name, name);
      report_notice_once(notice, &e->last_notice);
      remember_player_name(e->typed);
      e->u_sends = e->may_send;
      e->redraw = TRUE;
   }
   return SCREEN_GOES_ON;
}

/* A quit signal ends an end screen at once; a fresh Escape ends it too (run_end_screen_steps). */
static int leave_on_quit_signal(SCREEN *, const INPUT *)
{
   return quit_signal_caught() ? SCREEN_DONE : SCREEN_GOES_ON;
}

/* Both end screens last until a fresh Escape; the lines are drawn already. */
static void run_end_screen_steps(SCREEN *run, INPUT *in)
{
   run->input = in;
   run->rest_ms = 10;
   run->flags |= SCREEN_LEAVE_FRESH;
   run->left = SCREEN_DONE;
   run_screen(run);
}

void run_end_screen(GAME_ENV *env, int done, const std::string &replay_file)
{
   END_SCREEN e;
   e.b = env->buffer;
   draw_end_screen(env, done);
   e.lines = create_bitmap(e.b->w, e.b->h);
   if (e.lines)
      blit(e.b, e.lines, 0, 0, 0, 0, e.b->w, e.b->h);

   e.path = highscores_file_path();
   e.table.count = 0;
   e.mine.rank = 0;
   e.entry = -1;
   std::string notice;
   const char *remembered = switches_in_force()->name;
   const char *first_name = remembered[0] ? remembered : login_name();
   char date[11];
   today_iso_date(date);
   if (!e.path.empty())
      enter_game_in_file(e.path, env->score, env->level, env->jumped, date, first_name, replay_file, &e.table,
                         &e.mine, &e.entry, &notice);
   else
      e.entry = enter_game(&e.table, env->score, env->level, env->jumped, date, first_name);
   report_notice_once(notice, &e.last_notice);

   e.typed[0] = '\0';
   e.typed_count = 0;
   if (e.entry >= 0) {
      strcpy(e.typed, e.table.entries[e.entry].name);
      e.typed_count = (int)strlen(e.typed);
   }
   e.redraw = TRUE;
   e.world = switches_in_force()->score_server;
   e.replay_file = replay_file;
   e.may_send = e.entry >= 0 && !e.world.empty() && !replay_file.empty();
   e.u_sends = FALSE;
   /* keys typed during play are not a name */
   clear_keybuf();

   INPUT in = {};
   SCREEN run = {};
   run.data = &e;
   run.flags = SCREEN_SWITCH_KEYS;
   /* while a name can be typed, M and N are letters of it */
   if (e.entry >= 0)
      run.unswitched = 1u << INPUT_M | 1u << INPUT_N;
   run.step = draw_end_table;
   run.update = update_end_screen;
   run.redraw = ask_end_table_again;
   run_end_screen_steps(&run, &in);
   if (e.lines)
      destroy_bitmap(e.lines);
}

void run_replay_end_screen(GAME_ENV *env, int done)
{
   BITMAP *b = env->buffer;
   draw_end_screen(env, done);
   textout_centre_ex(b, font, "END OF THE REPLAY", b->w / 2, 200, makecol(255, 255, 0), -1);
   show_buffer(b);

   INPUT in = {};
   SCREEN run = {};
   run.update = leave_on_quit_signal;
   run_end_screen_steps(&run, &in);
}
