#include "game/snowattack.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/host.h"
#include "game/pause.h"
#include "game/replay_session.h"
#include "game/screen.h"
#include "game/stats.h"
#include "support/draw32.h"
#include "support/datacheck.h"
#include "support/hires_counter.h"
#include "support/paths.h"

void (*snowattak_pass_hook)(SNOWATTAK *level, GAME_ENV *env) = NULL;
int snowattak_drawing = TRUE;

/* What init_snowattak loads from DATA/ */
static const char *const level_pictures[] = {"workshop.bmp", "Snowhold.bmp", "madsnowballs.bmp",
                                             "snow.bmp",     "ice.bmp",      "canonballmini.bmp"};
static const char *const level_samples[] = {"shoot.wav", "busted.wav"};
enum { PICTURE_WORKSHOP, PICTURE_SANTA, PICTURE_SNOWBALL, PICTURE_SNOW, PICTURE_ICE, PICTURE_CANNONBALL };
enum { SAMPLE_SHOOT, SAMPLE_BUSTED };

/* ---- set-up and release ------------------------------------------------------------ */

static SNOWBALL_BANDS *create_snowball_bands(int capacity, int screen_h);
static void destroy_snowball_bands(SNOWBALL_BANDS **bands);

/* Shows what could not be made, releases what was, and ends the program. */
static void abandon_snowattak(SNOWATTAK *level, const char *format, const char *name)
{
   allegro_message(format, name);
   deinit_snowattak(level);
   exit(1);
}

/* A level file's path: FOLDER/NAME of the data */
static std::string level_file(const char *folder, const char *name)
{
   return data_file((std::string(folder) + "/" + name).c_str());
}

static SAMPLE *load_level_sample(SNOWATTAK *level, const char *name)
{
   SAMPLE *sample = load_checked_sample(level_file("SOUNDS", name).c_str(), NULL);
   if (!sample)
      abandon_snowattak(level, "Couldn't load sample %s!", name);
   return sample;
}

static BITMAP *load_level_picture(SNOWATTAK *level, const char *name)
{
   BITMAP *picture = load_checked_bitmap(level_file("GFX", name).c_str(), NULL);
   if (!picture)
      abandon_snowattak(level, "Couldn't load picture %s!", name);
   return picture;
}

static PARTICLE_SYSTEM *make_store(SNOWATTAK *level, const char *name, int capacity, double x,
                                   double y)
{
   PARTICLE_SYSTEM *store = NULL;

   init_particle_system(&store, capacity, x, y, 0);
   if (!store)
      abandon_snowattak(level, "Couldn't make the particle store %s!", name);
   return store;
}

static PMASK *make_mask(SNOWATTAK *level, BITMAP *picture, const char *name)
{
   PMASK *mask = create_allegro_pmask(picture);
   if (!mask)
      abandon_snowattak(level, "Couldn't make the pixel mask of %s!", name);
   return mask;
}

void init_snowattak(SNOWATTAK *level, GAME_ENV *env)
{
   const int W = env->buffer->w;
   const int H = env->buffer->h;

   *level = SNOWATTAK{};
   level->shoot_sample = load_level_sample(level, level_samples[SAMPLE_SHOOT]);
   level->busted_sample = load_level_sample(level, level_samples[SAMPLE_BUSTED]);

   level->workshop_sprite = load_level_picture(level, level_pictures[PICTURE_WORKSHOP]);
   level->santa_sprite[0] = load_level_picture(level, level_pictures[PICTURE_SANTA]);
   BITMAP *santa = level->santa_sprite[0];
   level->santa_sprite[1] = create_bitmap(santa->w, santa->h);
   if (!level->santa_sprite[1])
      abandon_snowattak(level, "Couldn't make the mirrored picture of %s!", "Snowhold.bmp");
   /* the copy starts all mask colour, so the flip keeps Santa's transparent pixels */
   clear_to_color(level->santa_sprite[1], makecol(255, 0, 255));
   draw_sprite_h_flip(level->santa_sprite[1], santa, 0, 0);
   level->snowball_sprite = load_level_picture(level, level_pictures[PICTURE_SNOWBALL]);
   level->snow_sprite = load_level_picture(level, level_pictures[PICTURE_SNOW]);
   level->ice_sprite = load_level_picture(level, level_pictures[PICTURE_ICE]);
   level->cannonball_sprite = load_level_picture(level, level_pictures[PICTURE_CANNONBALL]);

   level->flakes = make_store(level, "flakes", 3000, W / 2, -50);
   level->snowballs = make_store(level, "snowballs", 3000, W / 2, -100);
   /* santa_x is 0 when a level starts: 10 pixels into Santa's picture, on its top edge */
   level->cannonballs = make_store(level, "cannonballs", 3000, W / 2 + env->santa_x - santa->w / 2 + 10,
                                   H - santa->h - level->workshop_sprite->h);
   level->debris = make_store(level, "debris", 2000, 0, 0);
   level->ice_blocks = make_store(level, "ice_blocks", 100, 0, -100);
   /* nothing of the level's but its drawing and its state sum looks at the flakes and the
      debris: most of them die before they need moving (a store that cannot defer moves
      at every update, to the same result) */
   defer_particle_motion(level->flakes);
   defer_particle_motion(level->debris);

   level->snowball_mask = make_mask(level, level->snowball_sprite, "madsnowballs.bmp");
   level->cannonball_mask = make_mask(level, level->cannonball_sprite, "canonballmini.bmp");
   level->santa_mask[0] = make_mask(level, level->santa_sprite[0], "Snowhold.bmp");
   level->santa_mask[1] = make_mask(level, level->santa_sprite[1], "the mirrored Snowhold.bmp");
   level->ice_mask = make_mask(level, level->ice_sprite, "ice.bmp");
   level->bands = create_snowball_bands(level->snowballs->max_particles, H);
   if (!level->bands)
      abandon_snowattak(level, "Couldn't make the %s!", "tables of the cannonball pass");

   start_HiTimer(&env->timer);
   level->clock_carry = 0;
   if (env->stats)
      restart_frame_stats(env->stats);

   level->facing = 0;
   level->fire_cooldown = 0;
   level->ice_countdown = (11 - env->level) * 2000000.0;
   level->snowball_countdown = 0;
   level->banner_countdown = 5000000;
}

int check_snowattak_files(std::string *why)
{
   std::vector<std::string> paths;
   for (const char *name : level_pictures)
      paths.push_back(level_file("GFX", name));
   for (const char *name : level_samples)
      paths.push_back(level_file("SOUNDS", name));
   for (size_t i = 0; i < paths.size(); i++) {
      const char *reason = "";
      const int picture = i < sizeof level_pictures / sizeof level_pictures[0];
      BITMAP *bitmap = picture ? load_checked_bitmap(paths[i].c_str(), &reason) : NULL;
      SAMPLE *sample = picture ? NULL : load_checked_sample(paths[i].c_str(), &reason);
      if (!bitmap && !sample) {
         *why = "cannot load " + paths[i] + ": " + reason;
         return FALSE;
      }
      if (bitmap)
         destroy_bitmap(bitmap);
      if (sample)
         destroy_sample(sample);
   }
   return TRUE;
}

static void destroy_picture(BITMAP **picture)
{
   if (*picture)
      destroy_bitmap(*picture);
   *picture = NULL;
}

static void destroy_mask(PMASK **mask)
{
   destroy_pmask(*mask);
   *mask = NULL;
}

static void destroy_level_sample(SAMPLE **sample)
{
   if (*sample)
      destroy_sample(*sample);
   *sample = NULL;
}

static void free_store(PARTICLE_SYSTEM **store)
{
   if (*store)
      free_particle_system(store);
}

void deinit_snowattak(SNOWATTAK *level)
{
   destroy_picture(&level->workshop_sprite);
   destroy_picture(&level->santa_sprite[0]);
   destroy_picture(&level->santa_sprite[1]);
   destroy_picture(&level->snowball_sprite);
   destroy_picture(&level->snow_sprite);
   destroy_picture(&level->cannonball_sprite);
   destroy_picture(&level->ice_sprite);

   destroy_mask(&level->snowball_mask);
   destroy_mask(&level->cannonball_mask);
   destroy_mask(&level->santa_mask[0]);
   destroy_mask(&level->santa_mask[1]);
   destroy_mask(&level->ice_mask);

   destroy_level_sample(&level->shoot_sample);
   destroy_level_sample(&level->busted_sample);

   /* the particles still alive go too; their sprites are gone already and never drawn */
   free_store(&level->snowballs);
   free_store(&level->flakes);
   free_store(&level->cannonballs);
   free_store(&level->debris);
   free_store(&level->ice_blocks);
   destroy_snowball_bands(&level->bands);
}

/* ---- spawning ---------------------------------------------------------------------- */

/* Straight above Santa's centre, 100 pixels over the top edge. */
static void spawn_ice_block(SNOWATTAK *level, GAME_ENV *env)
{
   const int L = env->level;

   level->ice_countdown = (11 - L) * 1500000.0;
   const int r = rand15();
   const double vy = (10 * r) % (8 * L) + 70;
   add_particle(level->ice_blocks, level->ice_sprite, 0, env->buffer->w / 2 + env->santa_x, 0, 20000, 0,
                0, vy, 0, 0, 0, 0);
}

static void spawn_snowball(SNOWATTAK *level, GAME_ENV *env)
{
   const int L = env->level;

   const int vy = rand15() % (4 * L) + 70;
   const int vx = 10 - rand15() % 20;
   const int x = 350 - rand15() % 800;
   add_particle(level->snowballs, level->snowball_sprite, 0, x, 0, 20000, 0, vx, vy, 0, 0, 0, 0);
   if (L == 10)
      level->snowball_countdown = 30000;
   else /* added to what is left, so that a late spawn does not push the next one back */
      level->snowball_countdown += (11 - L) * 85000.0;
}

static void spawn_flake(SNOWATTAK *level)
{
   const double az = 2 - 4.0 * rand15() / 32768;
   const double ay = 2 - 4.0 * rand15() / 32768;
   const double ax = 2 - 4.0 * rand15() / 32768;
   const int vy = rand15() % 40 + 20;
   const int vx = rand15() % 40;
   const int blue = 240 + rand15() % 15;
   const int green = 240 + rand15() % 15;
   const int red = 240 + rand15() % 15;
   const int x = 512 - rand15() % 1024;
   add_particle(level->flakes, NULL, 1, x, 0, 20000, makecol(red, green, blue), vx, vy, 0, ax, ay, az);
}

/* ---- hits ---------------------------------------------------------------------------- */

/* The level's target: past 15 * level + 15 bursts, past 700 at level 10. Raises the level
   and, below level 10, starts the next level's counts. TRUE when won. */
static int check_level_won(GAME_ENV *env)
{
   if (env->level == 10) {
      if (env->busted > 700) {
         env->level += 1;
         return TRUE;
      }
      return FALSE;
   }
   if (env->busted > 15 * env->level + 15) {
      env->level += 1;
      env->shots = 0;
      env->busted = 0;
      return TRUE;
   }
   return FALSE;
}

/* 50 snow chunks around the contact point, pushed from the cannonball towards the
   snowball at 50 pixels per second. */
static void burst_snowball(SNOWATTAK *level, int cx, int cy, int sx, int sy)
{
   int d = (int)sqrt((double)(cx - sx) * (cx - sx) + (double)(cy - sy) * (cy - sy));
   if (d == 0)
      d = 1;
   const int bx = ((cx - sx) * -50) / d;
   const int by = ((cy - sy) * -50) / d;
   const int x = level->contact[0] - level->snowball_sprite->w / 2;
   const int y = level->contact[1] - level->snowball_sprite->h / 2;

   for (int i = 0; i < 50; i++) {
      const int vx = bx + 10 - rand15() % 20;
      const int vy = by + 10 - rand15() % 20;
      const double ax = (double)rand15() * vx / 32768 / 2;
      const double ay = (double)rand15() * vy / 32768 / 2;
      const int life = rand15() % 1000 + 1000;
      add_particle(level->debris, level->snow_sprite, 0, x, y, life, 0, vx, vy, 0, ax, ay, 0);
   }
}

/* The snowballs of one cannonball pass in list order, with their positions as pixels,
   sorted into bands of rows: a cannonball is tested only against the snowballs of the
   rows it can touch, and the mask test decides among them. Made at set-up for a full
   snowball store, so that a step allocates nothing. */
typedef struct SNOWBALL_SPOT {
   PARTICLE *p; /* null once burst */
   int x, y;
} SNOWBALL_SPOT;

struct SNOWBALL_BANDS {
   int capacity;          /* snowballs the tables hold */
   int bands;             /* bands of BAND_ROWS rows over the screen and its margins */
   SNOWBALL_SPOT *spots;  /* [capacity] */
   int *first;            /* [bands + 1]: band b holds members[first[b] .. first[b + 1]) */
   int *fill;             /* [bands] */
   int *members;          /* [capacity]: indices into spots, in list order in each band */
   int *candidates;       /* [capacity] */
};

enum { BAND_ROWS = 32, BAND_MARGIN = 64 };

static void destroy_snowball_bands(SNOWBALL_BANDS **bands)
{
   free(*bands);
   *bands = NULL;
}

/* One block: the record, then its tables. Null if there is no memory. */
static SNOWBALL_BANDS *create_snowball_bands(int capacity, int screen_h)
{
   const int bands = (screen_h + 2 * BAND_MARGIN) / BAND_ROWS + 1;
   const size_t size = sizeof(SNOWBALL_BANDS) + sizeof(SNOWBALL_SPOT) * capacity +
                       sizeof(int) * ((bands + 1) + bands + 2 * (size_t)capacity);
   SNOWBALL_BANDS *b = (SNOWBALL_BANDS *)malloc(size);
   if (!b) {
      report_no_memory("b", "SNOWBALL_BANDS", 1, __LINE__, __FILE__);
      return NULL;
   }
   b->capacity = capacity;
   b->bands = bands;
   b->spots = (SNOWBALL_SPOT *)(b + 1);
   b->first = (int *)(b->spots + capacity);
   b->fill = b->first + bands + 1;
   b->members = b->fill + bands;
   b->candidates = b->members + capacity;
   return b;
}

/* Rows beyond the screen and its margins share the outer bands. */
static int band_of(const SNOWBALL_BANDS *b, int y)
{
   const int band = (y + BAND_MARGIN) / BAND_ROWS;
   return band < 0 ? 0 : band >= b->bands ? b->bands - 1 : band;
}

/* Returns the number of snowballs sorted in. */
static int sort_snowballs_into_bands(SNOWBALL_BANDS *b, PARTICLE_SYSTEM *snowballs)
{
   int n = 0;
   for (PARTICLE *s = snowballs->list_start; s && n < b->capacity; s = s->next, n++)
      b->spots[n] = {s, to_pixel(s->x), to_pixel(s->y)};
   for (int k = 0; k <= b->bands; k++)
      b->first[k] = 0;
   for (int i = 0; i < n; i++)
      b->first[band_of(b, b->spots[i].y) + 1]++;
   for (int k = 0; k < b->bands; k++) {
      b->first[k + 1] += b->first[k];
      b->fill[k] = b->first[k];
   }
   for (int i = 0; i < n; i++)
      b->members[b->fill[band_of(b, b->spots[i].y)]++] = i;
   return n;
}

/* Cannonballs against snowballs. A cannonball bursts every snowball it overlaps in this
   step, in list order, and is removed once, after its walk; the cannonballs after it are
   all tested. */
static int burst_snowballs(SNOWATTAK *level, GAME_ENV *env)
{
   SNOWBALL_BANDS *b = level->bands;
   const PMASK *cm = level->cannonball_mask;
   const PMASK *sm = level->snowball_mask;
   const int half_w = level->cannonball_sprite->w / 2;
   const int half_h = level->cannonball_sprite->h / 2;
   PARTICLE *c = level->cannonballs->list_start;

   if (!c || !level->snowballs->list_start)
      return SNOWATTAK_GOES_ON;
   sort_snowballs_into_bands(b, level->snowballs);
   while (c) {
      const int cx = to_pixel(c->x);
      const int cy = to_pixel(c->y);
      /* where the cannonball's mask lies; the mask test gives 0 for any snowball mask
         whose top-left pixel is not within these bounds */
      const int mx = cx + half_w;
      const int my = cy + half_h;
      const int lo = my - sm->h, hi = my + cm->h;
      int n = 0;
      for (int band = band_of(b, lo); band <= band_of(b, hi); band++)
         for (int k = b->first[band]; k < b->first[band + 1]; k++) {
            const SNOWBALL_SPOT *spot = &b->spots[b->members[k]];
            if (spot->p && spot->y >= lo && spot->y <= hi && spot->x - mx < cm->w && spot->x - mx >= -sm->w)
               b->candidates[n++] = b->members[k];
         }
      std::sort(b->candidates, b->candidates + n);

      int burst_any = FALSE;
      for (int i = 0; i < n; i++) {
         SNOWBALL_SPOT *spot = &b->spots[b->candidates[i]];
         if (!check_pmask_collision_position(cm, sm, mx, my, spot->x, spot->y, level->contact))
            continue;
         play_game_effect(level->busted_sample);
         env->busted += 1;
         if (env->shots >= 1)
            env->score += (100 * env->busted / env->shots) * (2 * env->level + 2);
         if (check_level_won(env))
            return SNOWATTAK_WON;
         burst_snowball(level, cx, cy, spot->x, spot->y);
         free_particle(level->snowballs, &spot->p);
         spot->p = NULL;
         burst_any = TRUE;
      }
      if (burst_any)
         free_particle(level->cannonballs, &c);
      else
         c = c->next;
   }
   return SNOWATTAK_GOES_ON;
}

/* Cannonballs beyond an edge go; one exactly on the edge stays. */
static void remove_far_cannonballs(SNOWATTAK *level, GAME_ENV *env)
{
   const double W = env->buffer->w;
   const double H = env->buffer->h;
   PARTICLE *c = level->cannonballs->list_start;

   while (c) {
      if (c->y < 0 || c->y > H || c->x < 0 || c->x > W)
         free_particle(level->cannonballs, &c);
      else
         c = c->next;
   }
}

/* Where Santa's picture and mask lie on the screen. */
static int santa_left(SNOWATTAK *level, GAME_ENV *env)
{
   return env->buffer->w / 2 + env->santa_x - level->santa_sprite[level->facing]->w / 2;
}

static int santa_top(SNOWATTAK *level, GAME_ENV *env)
{
   return env->buffer->h - level->workshop_sprite->h - level->santa_sprite[level->facing]->h;
}

/* Costs one life with the burst sound; FALSE when that took life below 0. */
static int take_damage(SNOWATTAK *level, GAME_ENV *env)
{
   play_game_effect(level->busted_sample);
   env->life -= 1;
   return env->life < 0 ? FALSE : TRUE;
}

/* Snowballs below the workshop's top edge or touching Santa cost a life; the others
   bounce off the side edges. */
static int hit_by_snowballs(SNOWATTAK *level, GAME_ENV *env)
{
   const int W = env->buffer->w;
   const int line = env->buffer->h - level->workshop_sprite->h;
   const int half_w = level->snowball_sprite->w / 2;
   const int half_h = level->snowball_sprite->h / 2;
   const int santa_x = santa_left(level, env);
   const int santa_y = santa_top(level, env);
   const PMASK *santa_mask = level->santa_mask[level->facing];
   PARTICLE *s = level->snowballs->list_start;

   while (s) {
      const int sx = to_pixel(s->x);
      const int sy = to_pixel(s->y);
      if (sy + half_h > line || check_pmask_collision_position(santa_mask, level->snowball_mask, santa_x,
                                                               santa_y, sx - half_w, sy - half_h,
                                                               level->contact)) {
         if (!take_damage(level, env))
            return SNOWATTAK_OVER;
         for (int i = 0; i < 50; i++) {
            const int vx = 20 - rand15() % 40;
            const int vy = -1 - rand15() % 20;
            const double ax = rand15() / 32768.0 * vx / 2;
            const double ay = rand15() / 32768.0 * vy / 2;
            const int life = rand15() % 500 + 1000;
            add_particle(level->debris, level->snow_sprite, 0, sx, sy + level->snow_sprite->h, life, 0, vx, vy,
                         0, ax, ay, 0);
         }
         free_particle(level->snowballs, &s);
         continue;
      }
      if (sx < half_w)
         s->vx = rand15() % 20 + 20;
      if (sx > W - half_w)
         s->vx = -20 - rand15() % 20;
      s = s->next;
   }
   return SNOWATTAK_GOES_ON;
}

/* An ice block shatters silently on the workshop line into blue sparks whose base speed
   points at the workshop's centre on its top edge; one that touches Santa first costs a
   life and throws red sparks that fly up and fall back. */
static int hit_by_ice(SNOWATTAK *level, GAME_ENV *env)
{
   const int W = env->buffer->w;
   const int line = env->buffer->h - level->workshop_sprite->h;
   const int half_w = level->ice_sprite->w / 2;
   const int half_h = level->ice_sprite->h / 2;
   const int santa_x = santa_left(level, env);
   const int santa_y = santa_top(level, env);
   const PMASK *santa_mask = level->santa_mask[level->facing];
   PARTICLE *i = level->ice_blocks->list_start;

   while (i) {
      const int ix = to_pixel(i->x);
      const int iy = to_pixel(i->y);
      if (iy + half_h > line) {
         const double dx = W / 2 - ix;
         const double dy = line - iy;
         int d = (int)sqrt(dx * dx + dy * dy);
         if (d == 0)
            d = 1;
         const int vy0 = (line - iy) * 50 / d;
         for (int k = 0; k < 70; k++) {
            const int vx = 20 - rand15() % 40;
            const int vy = vy0 + 10 - rand15() % 20;
            const double ax = (double)rand15() * vx / 32768;
            const double ay = (double)rand15() * vy / 32768;
            const int colour = makecol(0, 0, 200 + rand15() % 55);
            const int life = rand15() % 500 + 1000;
            add_particle(level->debris, NULL, 0, ix, iy, life, colour, vx, vy, 0, ax, ay, 0);
         }
         free_particle(level->ice_blocks, &i);
      } else if (check_pmask_collision_position(santa_mask, level->ice_mask, santa_x, santa_y, ix - half_w,
                                                iy - half_h, level->contact)) {
         if (!take_damage(level, env))
            return SNOWATTAK_OVER;
         for (int k = 0; k < 70; k++) {
            const double vx = 10 - 21.0 * rand15() / 32768;
            const double vy = -60 - 60.0 * rand15() / 32768;
            const double ax = rand15() * vx / 32768;
            const double ay = -vy / (10 - 3.0 * rand15() / 32768);
            const int colour = makecol(200 + rand15() % 55, 0, 0);
            const int life = rand15() % 1500 + 1500;
            add_particle(level->debris, NULL, 0, ix, iy + level->ice_sprite->h, life, colour, vx, vy, 0, ax, ay,
                         0);
         }
         free_particle(level->ice_blocks, &i);
      } else {
         i = i->next;
      }
   }
   return SNOWATTAK_GOES_ON;
}

/* ---- player control ------------------------------------------------------------------ */

/* Doubles a speed of magnitude 1; a zero is first replaced by -2..2 until it is not 0. */
static double aim_component(double d)
{
   while (d == 0)
      d = 2 - rand15() % 5;
   while ((int)d >= -1 && (int)d <= 1)
      d = 2 * d;
   return d;
}

static int cannonball_colour(void)
{
   const int r1 = rand15();
   const int r2 = rand15();
   const int r3 = rand15();
   return makecol(240 + r3 % 15, 240 + r2 % 15, 240 + r1 % 15);
}

/* One shot towards the pointer; three cannonballs at level 10. */
static void fire_cannon(SNOWATTAK *level, GAME_ENV *env)
{
   const int L = env->level;
   const BITMAP *santa = level->santa_sprite[level->facing];

   play_game_effect(level->shoot_sample);
   env->shots += 1;
   /* 20 pixels left of the right edge of Santa's picture, on its top edge */
   const int aim_x = env->buffer->w / 2 + env->santa_x + santa->w / 2 - 20;
   const int aim_y = env->buffer->h - santa->h - level->workshop_sprite->h;
   double dx = level->input.mouse_x - aim_x;
   double dy = level->input.mouse_y - aim_y;
   dx = aim_component(dx);
   dy = aim_component(dy);
   const int k = 35 / L;
   const double ax2 = dx / k;
   const double ay2 = dy / k;

   const int x = santa->w / 2 + env->santa_x;
   add_particle(level->cannonballs, level->cannonball_sprite, 0, x - 20, 0, 10000, cannonball_colour(), dx,
                dy, 0, dx / 2, dy / 2, 0);
   if (L == 10) {
      add_particle(level->cannonballs, level->cannonball_sprite, 0, x + 20, 0, 10000, cannonball_colour(), dx,
                   dy, 0, ax2, ay2, 0);
      add_particle(level->cannonballs, level->cannonball_sprite, 0, x - 60, 0, 10000, cannonball_colour(), dx,
                   dy, 0, ax2, ay2, 0);
   }
   level->fire_cooldown = L == 10 ? 30000 : (10 - L) * 80000;
}

/* The S+T jump as a screen: it waits, spinning, until both keys are up; everything else
   stands still meanwhile. A snapshot like the one before changes nothing here: a
   recording leaves it out, or a spinning wait would fill it. */
typedef struct JUMP_WAIT {
   SNOWATTAK *level;
   GAME_ENV *env;
} JUMP_WAIT;

static void call_jump_wait_hook(SCREEN *s)
{
   JUMP_WAIT *wait = (JUMP_WAIT *)s->data;
   if (snowattak_pass_hook)
      snowattak_pass_hook(wait->level, wait->env);
}

static int update_jump_wait(SCREEN *s, const INPUT *)
{
   return input_held(s->input, INPUT_S) || input_held(s->input, INPUT_T) ? SCREEN_GOES_ON : SCREEN_DONE;
}

static void wait_for_jump_keys_up(SNOWATTAK *level, GAME_ENV *env)
{
   JUMP_WAIT wait = {level, env};
   INPUT waiting = {};
   SCREEN run = {};
   run.data = &wait;
   run.input = &waiting;
   run.flags = SCREEN_FOLD_PASSES;
   run.before_input = call_jump_wait_hook;
   run.update = update_jump_wait;
   run_screen(&run);
}

static void control_santa(SNOWATTAK *level, GAME_ENV *env)
{
   const int W = env->buffer->w;
   const INPUT *in = &level->input;

   if (input_held(in, INPUT_S) && input_held(in, INPUT_T)) {
      wait_for_jump_keys_up(level, env);
      env->level = 10;
      env->jumped = 1;
   }
   if (input_held(in, INPUT_LEFT) && env->santa_x > (-W) / 2) {
      env->santa_x -= 10;
      level->facing = 0;
   }
   if (input_held(in, INPUT_RIGHT) && env->santa_x < W / 2) {
      env->santa_x += 10;
      level->facing = 1;
   }
   if (level->fire_cooldown >= 0)
      level->fire_cooldown -= env->logic_countdown;
   if (!(in->mouse_b & 1)) {
      /* only a release of every button lets the next press fire at once */
      if (in->mouse_b == 0)
         level->fire_cooldown = 0;
   } else if (level->fire_cooldown < 0) {
      fire_cannon(level, env);
   }
}

/* ---- the steps and the loop ---------------------------------------------------------- */

int run_snowattak_logic(SNOWATTAK *level, GAME_ENV *env)
{
   if (level->ice_countdown < 0)
      spawn_ice_block(level, env);
   if (level->snowball_countdown < 0)
      spawn_snowball(level, env);
   spawn_flake(level);

   manage_particle(level->flakes);
   manage_particle(level->cannonballs);
   manage_particle(level->snowballs);
   manage_particle(level->debris);
   manage_particle(level->ice_blocks);

   int outcome = burst_snowballs(level, env);
   if (outcome != SNOWATTAK_GOES_ON)
      return outcome;
   remove_far_cannonballs(level, env);
   outcome = hit_by_snowballs(level, env);
   if (outcome != SNOWATTAK_GOES_ON)
      return outcome;
   outcome = hit_by_ice(level, env);
   if (outcome != SNOWATTAK_GOES_ON)
      return outcome;

   control_santa(level, env);
   return SNOWATTAK_GOES_ON;
}

/* The frame before is darkened by trail_alpha instead of erased, so moving things leave
   fading trails; other trail modes start from a cleared buffer. */
static void draw_background(GAME_ENV *env)
{
   BITMAP *b = env->buffer;

   if (env->trail_mode == 1) {
      fade_bitmap(b, env->trail_alpha);
   } else {
      clear(b);
   }
}

static void draw_hud(SNOWATTAK *level, GAME_ENV *env)
{
   BITMAP *b = env->buffer;
   const int W = b->w;
   const int H = b->h;
   const int text_colour = makecol(255, 10, 0);
   const int red = makecol(255, 0, 0);

   textprintf_ex(b, font, 2, 2, text_colour, -1, "Score: %d , Lifes: %d, Level: %d", env->score, env->life,
                 env->level);
   if (env->shots >= 1)
      textprintf_ex(b, font, 2, 13, text_colour, -1, "Shots:%d , Busted: %d , %d %%", env->shots, env->busted,
                    100 * env->busted / env->shots);

   const int mx = level->input.mouse_x;
   const int my = level->input.mouse_y;
   line(b, mx - 10, my, mx + 10, my, red);
   line(b, mx, my - 10, mx, my + 10, red);
   circle(b, mx, my, 6, red);

   if (level->banner_countdown > 0) {
      if (env->level == 10) {
         textprintf_centre_ex(b, font, W / 2, H / 2 - 20, text_colour, -1, "SPECIAL LEVEL !");
         textprintf_centre_ex(b, font, W / 2, H / 2, text_colour, -1, "SPECIAL ! LEVEL %d ! SPECIAL !",
                              env->level);
         textprintf_centre_ex(b, font, W / 2, H / 2 + 20, text_colour, -1, "SPECIAL LEVEL !");
      } else {
         textprintf_centre_ex(b, font, W / 2, H / 2, text_colour, -1,
                              "LEVEL %d ! AIM WITH MOUSE ,CLICK FOR FIRE, MOVE WITH ARROW KEYS !", env->level);
      }
   }

   rectfill(b, W - 22, 30, W - 10, H - 155, makecol(0, 0, 255));
   rectfill(b, W - 18, H - 160 - 4 * env->life, W - 12, H - 160, red);
   const int percent = env->level == 10 ? env->busted / 7 : 100 * env->busted / (15 * env->level + 15);
   const int bar = (H - 185) * percent / 100;
   rectfill(b, W - 22, H - 155, W - 32, H - 155 - bar, makecol(255, 255, 0));
}

void draw_snowattak(SNOWATTAK *level, GAME_ENV *env)
{
   BITMAP *b = env->buffer;
   const int W = b->w;
   const int H = b->h;
   BITMAP *workshop = level->workshop_sprite;
   BITMAP *santa = level->santa_sprite[level->facing];

   draw_background(env);
   draw_particle(b, level->flakes);
   draw_particle(b, level->snowballs);
   draw_masked_sprite(b, workshop, W / 2 - workshop->w / 2, H - workshop->h);
   draw_masked_sprite(b, santa, W / 2 + env->santa_x - santa->w / 2, H - workshop->h - santa->h);
   draw_particle(b, level->ice_blocks);
   draw_particle(b, level->cannonballs);
   draw_particle(b, level->debris);
   draw_hud(level, env);
   if (env->stats)
      draw_frame_stats(b, env->stats, makecol(255, 10, 0));
   show_buffer(b);
}

/* Runs the logic step once its countdown is out. Steps missed by a slow pass are dropped,
   not caught up: the countdown starts over from a whole period. */
static int run_due_logic_step(SNOWATTAK *level, GAME_ENV *env)
{
   if (env->logic_countdown >= 1)
      return SNOWATTAK_GOES_ON;
   const int dropped = -env->logic_countdown / env->logic_rate;
   env->logic_countdown += env->logic_rate;
   if (env->logic_countdown < 1)
      env->logic_countdown = env->logic_rate;
   if (env->rest_state == 0)
      env->rest_state = 1;
   if (env->stats)
      count_logic_step(env->stats, dropped);
   const int outcome = run_snowattak_logic(level, env);
   if (count_replay_logic_step())
      check_replay_state(sum_snowattak_state(level, env));
   return outcome;
}

static void run_due_drawing_step(SNOWATTAK *level, GAME_ENV *env)
{
   if (env->draw_countdown >= 1)
      return;
   env->draw_countdown += env->draw_rate;
   if (env->draw_countdown < 1)
      env->draw_countdown = env->draw_rate;
   if (env->stats)
      count_drawing_step(env->stats, env->timer.previous_count);
   if (snowattak_drawing)
      draw_snowattak(level, env);
   if (env->rest_state == 1)
      env->rest_state = 2;
}

int64_t next_snowattak_step_tick(const SNOWATTAK *level, const GAME_ENV *env)
{
   const HI_TIMER *t = &env->timer;
   const int64_t due_usec = std::min(env->draw_countdown, env->logic_countdown);

   if (due_usec <= 0)
      return t->previous_count;
   /* the clock has counted up to previous_count less the carried fraction of a microsecond */
   return t->previous_count + (due_usec * t->ticks_per_sec - level->clock_carry + 999999) / 1000000;
}

/* What the CPU mode does once the steps of a pass are done. */
static void rest_after_pass(SNOWATTAK *level, GAME_ENV *env)
{
   if (env->cpu_mode == CPU_MODE_IDLE) {
      sleep_until_counter(next_snowattak_step_tick(level, env));
   } else if (env->rest_state == 2 && env->cpu_mode >= 0) {
      env->rest_state = 0;
      rest_unless_replaying(env->cpu_mode);
   }
}

/* A level as a screen: one pass a clock reading (or the elapsed time a test gives). */
typedef struct LEVEL_PASS {
   SNOWATTAK *level;
   GAME_ENV *env;
   int elapsed_usec;
   int reads_clock; /* TRUE: the pass's time is the level clock's, read before the snapshot */
} LEVEL_PASS;

static void read_level_clock(SCREEN *s)
{
   LEVEL_PASS *pass = (LEVEL_PASS *)s->data;
   if (!pass->reads_clock)
      return;
   if (snowattak_pass_hook)
      snowattak_pass_hook(pass->level, pass->env);
   pass->elapsed_usec = read_snowattak_clock(pass->level, pass->env);
}

/* Everything of a pass after the snapshot and the switch keys; Escape and the quit flag
   are looked at by the driver last. */
static int update_level(SCREEN *s, const INPUT *before)
{
   LEVEL_PASS *pass = (LEVEL_PASS *)s->data;
   SNOWATTAK *level = pass->level;
   GAME_ENV *env = pass->env;
   int elapsed_usec = pass->elapsed_usec;
   int held;
   if (hold_snowattak_if_asked(level, env, before, s->quit, &held) == SNOWATTAK_OVER)
      return SNOWATTAK_OVER;
   if (held)
      elapsed_usec = 0;
   if (env->stats)
      begin_stats_pass(env->stats, env->timer.previous_count, input_held(&level->input, INPUT_F3));
   env->elapsed_usec = elapsed_usec;
   env->draw_countdown -= elapsed_usec;
   env->logic_countdown -= elapsed_usec;
   level->ice_countdown -= elapsed_usec;
   if (level->banner_countdown > 0)
      level->banner_countdown -= elapsed_usec;
   level->snowball_countdown -= elapsed_usec;

   /* a pass that runs no step and sees nothing new only counts time */
   const int idle = !held && env->logic_countdown >= 1 && env->draw_countdown >= 1 && same_input(&level->input, before);
   const int outcome = run_due_logic_step(level, env);
   if (outcome != SNOWATTAK_GOES_ON)
      return outcome;
   run_due_drawing_step(level, env);
   rest_after_pass(level, env);
   if (idle)
      fold_replay_pass();
   return SCREEN_GOES_ON;
}

static void init_level_screen(SCREEN *run, LEVEL_PASS *pass, const int *done)
{
   *run = SCREEN{};
   run->data = pass;
   run->input = &pass->level->input;
   run->quit = done;
   run->flags = SCREEN_SWITCH_KEYS | SCREEN_LEAVE_AFTER | SCREEN_MARK_PASSES;
   run->left = SNOWATTAK_OVER;
   run->before_input = read_level_clock;
   run->update = update_level;
}

int run_snowattak_pass(SNOWATTAK *level, GAME_ENV *env, int elapsed_usec, const int *done)
{
   LEVEL_PASS pass = {level, env, elapsed_usec, FALSE};
   SCREEN run;
   init_level_screen(&run, &pass, done);
   const int outcome = run_screen_pass(&run);
   return outcome == SCREEN_GOES_ON ? SNOWATTAK_GOES_ON : outcome;
}

void restart_snowattak_clocks(SNOWATTAK *level, GAME_ENV *env)
{
   PARTICLE_SYSTEM *stores[] = {level->flakes, level->snowballs, level->cannonballs, level->debris,
                                level->ice_blocks};
   start_HiTimer(&env->timer);
   level->clock_carry = 0;
   for (PARTICLE_SYSTEM *store : stores)
      if (store)
         start_HiTimer(&store->timer);
}

/* get_usec drops what is left of a microsecond at every reading; a loop that spins
   through a pass in less than a microsecond would lose nearly all of its time and play
   at a fraction of its rates. */
int read_snowattak_clock(SNOWATTAK *level, GAME_ENV *env)
{
   HI_TIMER *t = &env->timer;
   const int64_t reference = t->previous_count;
   const int usec = get_usec(t);

   level->clock_carry += (t->current_count - reference) * 1000000 - (int64_t)usec * t->ticks_per_sec;
   const int64_t whole = level->clock_carry / t->ticks_per_sec;
   level->clock_carry -= whole * t->ticks_per_sec;
   return usec + (int)whole;
}

/* FNV-1a over the bytes of one value after another */
typedef struct STATE_SUM {
   uint64_t h;
} STATE_SUM;

template <typename T> static void add_to_sum(STATE_SUM *sum, T value)
{
   unsigned char bytes[sizeof value];
   memcpy(bytes, &value, sizeof value);
   for (unsigned char b : bytes)
      sum->h = (sum->h ^ b) * 0x100000001B3ull;
}

static void add_store_to_sum(STATE_SUM *sum, PARTICLE_SYSTEM *store)
{
   sync_particles(store);
   add_to_sum(sum, store->particle_count);
   add_to_sum(sum, store->timer.previous_count);
   for (const PARTICLE *p = store->list_start; p; p = p->next) {
      const double motion[] = {p->x, p->y, p->z, p->vx, p->vy, p->vz, p->ax, p->ay, p->az};
      for (double v : motion)
         add_to_sum(sum, v);
      add_to_sum(sum, p->life);
      add_to_sum(sum, p->mode);
      /* not the colour: makecol packs it as the display's pixel format says, and a
         replay is played on any display */
   }
}

uint64_t sum_snowattak_state(const SNOWATTAK *level, const GAME_ENV *env)
{
   STATE_SUM sum = {0xCBF29CE484222325ull};
   const int record[] = {env->score, env->life, env->level, env->santa_x, env->shots, env->busted, env->jumped,
                         env->draw_countdown, env->logic_countdown, env->rest_state};
   for (int v : record)
      add_to_sum(&sum, v);
   add_to_sum(&sum, env->timer.previous_count);
   add_to_sum(&sum, level->facing);
   add_to_sum(&sum, level->fire_cooldown);
   add_to_sum(&sum, level->ice_countdown);
   add_to_sum(&sum, level->snowball_countdown);
   /* how far the banner is past its end differs with the passes a recording folds */
   add_to_sum(&sum, level->banner_countdown > 0);
   add_to_sum(&sum, level->clock_carry);
   const INPUT *in = &level->input;
   const int input[] = {(int)in->keys, in->mouse_x, in->mouse_y, in->mouse_b, in->quit, in->focus_away};
   for (int v : input)
      add_to_sum(&sum, v);
   PARTICLE_SYSTEM *stores[] = {level->flakes, level->snowballs, level->cannonballs, level->debris,
                                level->ice_blocks};
   for (PARTICLE_SYSTEM *store : stores)
      add_store_to_sum(&sum, store);
   return sum.h;
}

int proceed_snowattak(GAME_ENV **game, int *done)
{
   SNOWATTAK level;
   int outcome;

   init_snowattak(&level, *game);
   LEVEL_PASS pass = {&level, *game, 0, TRUE};
   SCREEN run;
   init_level_screen(&run, &pass, done);
   outcome = run_screen(&run);
   deinit_snowattak(&level);
   return outcome;
}
