#include "game/pause.h"

#include "game/host.h"
#include "game/replay_session.h"
#include "game/screen.h"
#include "support/draw32.h"

static const char *const help_lines[] = {
   "CONTROLS",
   "",
   "MOUSE          AIM THE CANNON",
   "LEFT BUTTON    FIRE",
   "LEFT / RIGHT   MOVE SANTA",
   "P              PAUSE AND RESUME",
   "M              MUSIC ON / OFF",
   "N              SOUND EFFECTS ON / OFF",
   "F11            FULL SCREEN / WINDOW",
   "F1             THIS HELP",
   "ESC            END THE GAME",
   "",
   "PRESS F1 OR P TO PLAY ON",
};

/* A gamepad's controls, under the keyboard's */
static const char *const pad_help_lines[] = {
   "GAMEPAD",
   "RIGHT STICK    AIM THE CANNON",
   "A / R. TRIGGER FIRE",
   "LEFT STICK     MOVE SANTA (OR THE D-PAD)",
   "START          PAUSE AND RESUME",
   "Y              THIS HELP",
   "BACK           END THE GAME",
};

/* A notice in a black box above the level's banner in the middle of the screen. */
static void draw_held_notice(BITMAP *b, const char *const *lines, int count)
{
   const int top = b->h / 2 - 66 - 10 * (count - 1);
   int widest = 0;
   for (int i = 0; i < count; i++)
      if (text_length(font, lines[i]) > widest)
         widest = text_length(font, lines[i]);
   const int half = widest / 2 + 50;
   rectfill(b, b->w / 2 - half, top - 10, b->w / 2 + half, top + 20 * (count - 1) + 18, makecol(0, 0, 0));
   for (int i = 0; i < count; i++)
      textout_centre_ex(b, font, lines[i], b->w / 2, top + 20 * i, makecol(255, 255, 255), -1);
}

/* The held frame: the game's frame `still`, dimmed, with the view's text over it. */
static void draw_held_frame(BITMAP *b, BITMAP *still, int view)
{
   const int white = makecol(255, 255, 255);

   if (still != b)
      blit(still, b, 0, 0, 0, 0, b->w, b->h);
   fade_bitmap(b, 176);
   /* on a black box, clear of the level's banner in the middle of the screen */
   if (view == PAUSE_HELP) {
      const int lines = (int)(sizeof help_lines / sizeof help_lines[0]);
      const int pad_lines = (int)(sizeof pad_help_lines / sizeof pad_help_lines[0]);
      const int top = 120;
      rectfill(b, b->w / 2 - 180, top - 20, b->w / 2 + 180, top + 16 * (lines + 1 + pad_lines) + 12,
               makecol(0, 0, 0));
      for (int i = 0; i < lines; i++)
         textout_ex(b, font, help_lines[i], b->w / 2 - 160, top + 16 * i, white, -1);
      for (int i = 0; i < pad_lines; i++)
         textout_ex(b, font, pad_help_lines[i], b->w / 2 - 160, top + 16 * (lines + 1 + i), white, -1);
   } else if (view == PAUSE_PAD_LOST) {
      static const char *const notice[] = {"Gamepad disconnected", "PRESS P, START OR CLICK"};
      draw_held_notice(b, notice, 2);
   } else {
      rectfill(b, b->w / 2 - 90, b->h / 2 - 76, b->w / 2 + 90, b->h / 2 - 48, makecol(0, 0, 0));
      textout_centre_ex(b, font, "PAUSED - PRESS P", b->w / 2, b->h / 2 - 66, white, -1);
   }
   show_buffer(b);
}

/* A held level as a screen. */
typedef struct HOLD {
   SNOWATTAK *level;
   GAME_ENV *env;
   BITMAP *still; /* the frame as it was; the buffer itself when no copy could be made */
   int view;
} HOLD;

static void call_pass_hook(SCREEN *s)
{
   HOLD *hold = (HOLD *)s->data;
   if (snowattak_pass_hook)
      snowattak_pass_hook(hold->level, hold->env);
}

static int update_hold(SCREEN *s, const INPUT *before)
{
   HOLD *hold = (HOLD *)s->data;
   if (input_pressed(s->input, before->keys, INPUT_P) ||
       (hold->view == PAUSE_HELP && input_pressed(s->input, before->keys, INPUT_F1)) ||
       (hold->view == PAUSE_PAD_LOST && (s->input->mouse_b & 1) && !(before->mouse_b & 1)))
      return SNOWATTAK_GOES_ON;
   if (input_pressed(s->input, before->keys, INPUT_F1)) {
      hold->view = PAUSE_HELP;
      draw_held_frame(hold->env->buffer, hold->still, hold->view);
   }
   return SCREEN_GOES_ON;
}

static void show_hold_again(SCREEN *s)
{
   show_buffer(((HOLD *)s->data)->env->buffer);
}

int hold_snowattak(SNOWATTAK *level, GAME_ENV *env, int view, const int *done)
{
   BITMAP *b = env->buffer;
   /* the frame as it was, so that each view dims it once and play resumes from it */
   BITMAP *still = create_bitmap(b->w, b->h);
   HOLD hold = {level, env, still ? still : b, view};

   /* the pass that holds counts no time */
   unfold_replay_pass();
   if (still)
      blit(b, still, 0, 0, 0, 0, b->w, b->h);
   hold_game_music();
   draw_held_frame(b, hold.still, view);

   SCREEN run = {};
   run.data = &hold;
   run.input = &level->input;
   run.quit = done;
   run.rest_ms = 10;
   run.flags = SCREEN_SWITCH_KEYS | SCREEN_LEAVE_HELD;
   run.left = SNOWATTAK_OVER;
   run.before_input = call_pass_hook;
   run.update = update_hold;
   run.redraw = show_hold_again;
   const int outcome = run_screen(&run);

   if (still) {
      blit(still, b, 0, 0, 0, 0, b->w, b->h);
      destroy_bitmap(still);
   }
   release_game_music();
   restart_snowattak_clocks(level, env);
   return outcome;
}

int hold_snowattak_if_asked(SNOWATTAK *level, GAME_ENV *env, const INPUT *before, const int *done, int *held)
{
   const INPUT *in = &level->input;
   int view = -1;
   if (input_pressed(in, before->keys, INPUT_F1))
      view = PAUSE_HELP;
   else if (input_pressed(in, before->keys, INPUT_PAD_LOST))
      view = PAUSE_PAD_LOST;
   /* only the focus going away holds: one that never came back cannot hold again at once */
   else if (input_pressed(in, before->keys, INPUT_P) || (in->focus_away && !before->focus_away))
      view = PAUSE_PLAIN;
   *held = view >= 0 ? TRUE : FALSE;
   return *held ? hold_snowattak(level, env, view, done) : SNOWATTAK_GOES_ON;
}
