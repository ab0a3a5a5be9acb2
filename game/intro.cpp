#include "game/intro.h"

#include "game/game.h"
#include "game/input.h"
#include "game/particle.h"
#include "game/replay_session.h"
#include "game/screen.h"
#include "support/draw32.h"
#include "support/hires_counter.h"

#include <math.h>
#include <stdlib.h>

/* One line of the intro text: where it is drawn and how far it sways. */
typedef struct INTRO_LINE {
   int centre_x;  /* centre before the swing */
   int y;         /* row of the white layer; one pixel lower every frame */
   int swing;     /* current horizontal displacement */
   int amplitude; /* largest swing, 20 to 59 pixels */
} INTRO_LINE;

/* A corner that sprays sparks towards the inside of the screen. */
typedef struct INTRO_EMITTER {
   PARTICLE_SYSTEM *sparks;
   int color;
   int dir_x, dir_y; /* +1 or -1: the sign of the sparks' speeds */
} INTRO_EMITTER;

enum { INTRO_LINES = 9, INTRO_EMITTERS = 4, SPARKS_PER_EMITTER = 100 };

/* One spriteless spark at the emitter's corner, living 10 to 20 seconds, with speeds of
   0 to 39 pixels per second inwards and accelerations in (-1, 1]. */
static void add_spark(INTRO_EMITTER *e, int mode)
{
   const int life_ms = 10000 + rand15() % 10000;
   const double vx = e->dir_x * (rand15() % 40);
   const double vy = e->dir_y * (rand15() % 40);
   const double ax = 1 - 2.0 * rand15() / 32768;
   const double ay = 1 - 2.0 * rand15() / 32768;
   const double az = 1 - 2.0 * rand15() / 32768;
   /* a full emitter refuses the spark, and that is all */
   add_particle(e->sparks, NULL, mode, 0, 0, life_ms, e->color, vx, vy, 0, ax, ay, az);
}

static void add_spark_to_each(INTRO_EMITTER emitters[INTRO_EMITTERS], int mode)
{
   for (int i = 0; i < INTRO_EMITTERS; i++)
      add_spark(&emitters[i], mode);
}

/* Line i at the middle of the width: line 0 at the top edge, every later one 20 to 69
   pixels above the one before it. */
static void lay_out_line(INTRO_LINE lines[], int i, int w)
{
   lines[i].centre_x = w / 2;
   lines[i].y = i == 0 ? 0 : lines[i - 1].y - 20 - rand15() % 50;
   lines[i].swing = 0;
   lines[i].amplitude = 20 + rand15() % 40;
}

/* The line with a red and black edge above its white layer. */
static void draw_intro_line(BITMAP *bmp, INTRO_LINE *line, const char *text)
{
   const int x = line->centre_x + line->swing;

   textprintf_centre_ex(bmp, font, x, line->y - 3, makecol(255, 0, 0), -1, "%s", text);
   textprintf_centre_ex(bmp, font, x, line->y - 2, makecol(255, 0, 0), -1, "%s", text);
   textprintf_centre_ex(bmp, font, x, line->y - 1, makecol(0, 0, 0), -1, "%s", text);
   textprintf_centre_ex(bmp, font, x, line->y, makecol(255, 255, 255), -1, "%s", text);
}

/* The intro as a screen: what it moves and draws once a pass. */
typedef struct INTRO {
   BITMAP *bmp;
   INTRO_LINE lines[INTRO_LINES];
   INTRO_EMITTER *emitters;
   int drawn; /* FALSE while a replay plays back: it runs through as fast as it can */
   int64_t idle_ticks;     /* how long the player may leave the intro alone; 0: for ever */
   int64_t last_activity;  /* the real clock when the player last did anything */
} INTRO;

static void step_intro(SCREEN *s)
{
   INTRO *intro = (INTRO *)s->data;
   BITMAP *bmp = intro->bmp;
   INTRO_LINE *lines = intro->lines;

   for (int i = 0; i < INTRO_LINES; i++) {
      add_spark_to_each(intro->emitters, 1);
      lines[i].swing = (int)(sin(lines[i].y / 30.0) * lines[i].amplitude);
      if (intro->drawn)
         draw_intro_line(bmp, &lines[i], intro_text[i]);
      lines[i].y++;
   }
   /* the last line passes once; the eight before it start over */
   if (lines[7].y > bmp->h)
      for (int i = 0; i < 8; i++)
         lay_out_line(lines, i, bmp->w);

   for (int i = 0; i < INTRO_EMITTERS; i++)
      manage_particle(intro->emitters[i].sparks);
   if (intro->drawn) {
      for (int i = 0; i < INTRO_EMITTERS; i++)
         draw_particle(bmp, intro->emitters[i].sparks);
      /* darkens the whole picture a little, so that earlier frames fade into trails */
      fade_bitmap(bmp, 20);
      show_buffer(bmp);
   }
}

/* Any key, button or move of the pointer starts the idle time afresh; a player who left
   the intro alone long enough ends it with FALSE. */
static int update_intro(SCREEN *s, const INPUT *before)
{
   INTRO *intro = (INTRO *)s->data;
   if (!intro->idle_ticks)
      return SCREEN_GOES_ON;
   const int64_t now = read_untapped_counter();
   const INPUT *in = s->input;
   if (in->keys != before->keys || in->mouse_x != before->mouse_x || in->mouse_y != before->mouse_y ||
       in->mouse_b != before->mouse_b || in->keys || in->mouse_b)
      intro->last_activity = now;
   return now - intro->last_activity >= intro->idle_ticks ? FALSE : SCREEN_GOES_ON;
}

int proceed_intro(BITMAP *bmp, int *quit)
{
   proceed_intro_until_idle(bmp, quit, 0);
   return TRUE;
}

int proceed_intro_until_idle(BITMAP *bmp, int *quit, int idle_ms)
{
   const int w = bmp->w;
   const int h = bmp->h;
   INTRO intro;
   INTRO_EMITTER emitters[INTRO_EMITTERS] = {
      {NULL, makecol(255, 0, 0), 1, -1},   /* bottom left */
      {NULL, makecol(0, 250, 0), -1, -1},  /* bottom right */
      {NULL, makecol(0, 0, 250), 1, 1},    /* top left */
      {NULL, makecol(255, 250, 0), -1, 1}, /* top right */
   };
   const int corner_x[INTRO_EMITTERS] = {0, w, 0, w};
   const int corner_y[INTRO_EMITTERS] = {h, h, 0, 0};

   for (int i = 0; i < INTRO_EMITTERS; i++)
      init_particle_system(&emitters[i].sparks, SPARKS_PER_EMITTER, corner_x[i], corner_y[i], 0);
   for (int i = 0; i < INTRO_EMITTERS; i++) {
      if (!emitters[i].sparks) {
         /* no memory for the sparks: the intro is skipped */
         for (int j = 0; j < INTRO_EMITTERS; j++)
            if (emitters[j].sparks)
               free_particle_system(&emitters[j].sparks);
         return TRUE;
      }
   }

   intro.bmp = bmp;
   intro.emitters = emitters;
   intro.drawn = !replay_is_playing();
   /* a replay's intro is the recording's: it never goes idle */
   intro.idle_ticks = replay_is_playing() ? 0 : (int64_t)idle_ms * (hires_counter_frequency() / 1000);
   intro.last_activity = read_untapped_counter();
   for (int i = 0; i < INTRO_LINES; i++) {
      lay_out_line(intro.lines, i, w);
      add_spark_to_each(emitters, 0);
   }

   INPUT in = {};
   SCREEN run = {};
   run.data = &intro;
   run.input = &in;
   run.quit = quit;
   run.rest_ms = 10;
   run.flags = SCREEN_SWITCH_KEYS | SCREEN_LEAVE_HELD;
   run.left = SCREEN_DONE;
   run.step = step_intro;
   run.update = update_intro;
   const int left = run_screen(&run) == SCREEN_DONE;

   for (int i = 0; i < INTRO_EMITTERS; i++)
      free_particle_system(&emitters[i].sparks);
   if (!left)
      return FALSE;
   rest_unless_replaying(1000);
   return TRUE;
}
