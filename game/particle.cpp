#include "game/particle.h"

#include <math.h>
#include <stdlib.h>

#include "game/game.h"
#include "support/draw32.h"

/* Frees the block held by `p` and nulls `p`; a pointer already null is reported under
   the name `text` instead. A macro, so that the report names the line of the call. */
#define FREE_GUARDED(p, text)                               \
   do {                                                     \
      if (p) {                                              \
         free(p);                                           \
         (p) = NULL;                                        \
      } else {                                              \
         report_double_free((text), __LINE__, __FILE__);    \
      }                                                     \
   } while (0)

void init_particle_system(PARTICLE_SYSTEM **psys, int max_particles, double spawn_x, double spawn_y,
                          double spawn_z)
{
   /* twice the capacity: the gaps are closed when the table is full, which is seldom */
   const size_t walk_entries = max_particles > 0 ? 2 * (size_t)max_particles : 0;
   (*psys) = (PARTICLE_SYSTEM *)malloc(sizeof(PARTICLE_SYSTEM) + walk_entries * sizeof(PARTICLE_WALK));
   if (!(*psys)) {
      report_no_memory("(*psys)", "PARTICLE_SYSTEM", 1, __LINE__, __FILE__);
      return;
   }
   (*psys)->walk = (PARTICLE_WALK *)((*psys) + 1);
   (*psys)->walk_count = 0;
   (*psys)->owed_ms = NULL;
   (*psys)->owed_count = 0;
   (*psys)->aged_ms = 0;
   (*psys)->deaths = NULL;
   (*psys)->death_count = 0;
   (*psys)->list_start = NULL;
   (*psys)->list_end = NULL;
   (*psys)->spawn_x = spawn_x;
   (*psys)->spawn_y = spawn_y;
   (*psys)->spawn_z = spawn_z;
   (*psys)->max_particles = max_particles;
   (*psys)->particle_count = 0;
   start_HiTimer(&(*psys)->timer);
}

/* ---- the order of the deaths of a deferred system: a binary heap of walk slots ---- */

static int dies_before(const PARTICLE_SYSTEM *psys, int a, int b)
{
   return psys->deaths[a].dies_at < psys->deaths[b].dies_at;
}

static void swap_deaths(PARTICLE_SYSTEM *psys, int a, int b)
{
   const PARTICLE_DEATH d = psys->deaths[a];
   psys->deaths[a] = psys->deaths[b];
   psys->deaths[b] = d;
}

static void sift_death_down(PARTICLE_SYSTEM *psys, int i)
{
   for (;;) {
      const int left = 2 * i + 1, right = left + 1;
      int first = i;
      if (left < psys->death_count && dies_before(psys, left, first))
         first = left;
      if (right < psys->death_count && dies_before(psys, right, first))
         first = right;
      if (first == i)
         return;
      swap_deaths(psys, i, first);
      i = first;
   }
}

static void push_death(PARTICLE_SYSTEM *psys, int slot)
{
   int i = psys->death_count++;
   psys->deaths[i] = PARTICLE_DEATH{psys->walk[slot].dies_at, slot};
   while (i > 0 && dies_before(psys, i, (i - 1) / 2)) {
      swap_deaths(psys, i, (i - 1) / 2);
      i = (i - 1) / 2;
   }
}

static int pop_death(PARTICLE_SYSTEM *psys)
{
   const int slot = psys->deaths[0].slot;
   psys->deaths[0] = psys->deaths[--psys->death_count];
   sift_death_down(psys, 0);
   return slot;
}

/* Every particle of the walk table, the gaps left out. */
static void order_deaths(PARTICLE_SYSTEM *psys)
{
   psys->death_count = 0;
   for (int i = 0; i < psys->walk_count; i++)
      if (psys->walk[i].particle)
         psys->deaths[psys->death_count++] = PARTICLE_DEATH{psys->walk[i].dies_at, i};
   for (int i = psys->death_count / 2 - 1; i >= 0; i--)
      sift_death_down(psys, i);
}

/* Closes the walk table's gaps, keeping the order. */
static void close_walk_gaps(PARTICLE_SYSTEM *psys)
{
   int kept = 0;
   for (int i = 0; i < psys->walk_count; i++)
      if (PARTICLE *p = psys->walk[i].particle) {
         p->walk_slot = kept;
         psys->walk[kept++] = psys->walk[i];
      }
   psys->walk_count = kept;
   if (psys->deaths)
      order_deaths(psys);
}

int add_particle(PARTICLE_SYSTEM *psys, BITMAP *sprite, int mode, int x, int y, int life, int color,
                 double vx, double vy, double vz, double ax, double ay, double az)
{
   if (psys->particle_count >= psys->max_particles)
      return FALSE;

   PARTICLE *p = (PARTICLE *)malloc(sizeof(PARTICLE));
   if (!p) {
      /* the end that was to receive the block keeps its null */
      if (!psys->list_start)
         report_no_memory("psys -> list_start", "PARTICLE", 1, __LINE__, __FILE__);
      else
         report_no_memory("psys -> list_end -> next", "PARTICLE", 1, __LINE__, __FILE__);
      return FALSE;
   }

   /* a full table with room in the system has gaps: particles freed since */
   if (psys->walk_count == 2 * psys->max_particles)
      close_walk_gaps(psys);
   p->walk_slot = psys->walk_count;
   psys->walk[psys->walk_count++] = PARTICLE_WALK{p, psys->owed_count, psys->aged_ms + life};
   if (psys->deaths)
      push_death(psys, p->walk_slot);

   p->next = NULL;
   p->prev = psys->list_end;
   if (!psys->list_start)
      psys->list_start = p;
   else
      psys->list_end->next = p;
   psys->list_end = p;

   p->sprite = sprite;
   p->mode = mode;
   p->life = life;
   p->color = color;
   p->start_x = x;
   p->start_y = y;
   p->x = (double)x + psys->spawn_x;
   p->y = (double)y + psys->spawn_y;
   p->z = psys->spawn_z;
   p->vx = vx;
   p->vy = vy;
   p->vz = vz;
   p->ax = ax;
   p->ay = ay;
   p->az = az;

   psys->particle_count++;
   return TRUE;
}

/* Takes p out of the list and fixes both ends and the count; p itself is not freed. */
static void unlink_particle(PARTICLE_SYSTEM *psys, PARTICLE *p)
{
   psys->walk[p->walk_slot].particle = NULL;
   if (p->prev)
      p->prev->next = p->next;
   else
      psys->list_start = p->next;
   if (p->next)
      p->next->prev = p->prev;
   else
      psys->list_end = p->prev;

   psys->particle_count--;
   if (psys->particle_count <= 0) {
      psys->list_start = NULL;
      psys->list_end = NULL;
   }
}

/* The speed gains a * dt * dt / 2000 (not a * dt); the position moves by the mean of the
   old and the new speed over dt milliseconds. */
static inline void move_axis(double *pos, double *v, double a, int dt_ms)
{
   double v_new = *v + a * dt_ms * dt_ms / 1000 / 2;
   *pos = *pos + (*v + v_new) * dt_ms / 2000;
   *v = v_new;
}

/* The most updates a deferred system notes before it makes the moves at once. */
enum { OWED_MAX = 2048 };

/* Owed moves are made for many particles side by side, an axis of all of them in a row,
   so that the arithmetic runs in the processor's vector lanes; a lane computes what
   manage_particle would have computed for its particle, in the same order, so the
   results are the same to the bit. */
enum { OWED_LANES = 32 };

typedef struct OWED_AXIS {
   double pos[OWED_LANES], v[OWED_LANES], a[OWED_LANES], gain[OWED_LANES];
} OWED_AXIS;

/* One update of dt_ms for every lane, with the gains worked out for that dt. A loop of
   a fixed count with nothing but arithmetic: one the compiler vectorises. */
static void make_owed_update(OWED_AXIS axes[3], int dt_ms)
{
   for (int k = 0; k < 3; k++) {
      OWED_AXIS *x = &axes[k];
      for (int i = 0; i < OWED_LANES; i++) {
         const double v_new = x->v[i] + x->gain[i];
         x->pos[i] = x->pos[i] + (x->v[i] + v_new) * dt_ms / 2000;
         x->v[i] = v_new;
      }
   }
}

/* The speed an update of dt_ms adds: a * dt * dt / 2000, as move_axis works it out. */
static void work_out_gains(OWED_AXIS axes[3], int dt_ms)
{
   for (int k = 0; k < 3; k++)
      for (int i = 0; i < OWED_LANES; i++)
         axes[k].gain[i] = axes[k].a[i] * dt_ms * dt_ms / 1000 / 2;
}

/* Moves the particles of n walk entries (at most OWED_LANES, in table order, so that
   their moved_to never falls) through the updates they owe, up to owed[count - 1]. Each
   first catches up alone with the last of them to join; then all move together. Each is
   left owing nothing, with its life as the `aged_ms` the store has aged leave it. */
static void make_owed_moves(PARTICLE_WALK *const entries[], int n, const int *owed, int count, int64_t aged_ms)
{
   OWED_AXIS axes[3] = {};
   const int together = entries[n - 1]->moved_to;
   for (int i = 0; i < n; i++) {
      PARTICLE *p = entries[i]->particle;
      for (int k = entries[i]->moved_to; k < together; k++) {
         move_axis(&p->x, &p->vx, p->ax, owed[k]);
         move_axis(&p->y, &p->vy, p->ay, owed[k]);
         move_axis(&p->z, &p->vz, p->az, owed[k]);
      }
      const double fields[3][3] = {{p->x, p->vx, p->ax}, {p->y, p->vy, p->ay}, {p->z, p->vz, p->az}};
      for (int k = 0; k < 3; k++) {
         axes[k].pos[i] = fields[k][0];
         axes[k].v[i] = fields[k][1];
         axes[k].a[i] = fields[k][2];
      }
   }
   /* the gains stay for a run of equal dts: the same product of the same numbers */
   int gain_dt = -1;
   for (int k = together; k < count; k++) {
      if (owed[k] != gain_dt) {
         gain_dt = owed[k];
         work_out_gains(axes, gain_dt);
      }
      make_owed_update(axes, owed[k]);
   }
   for (int i = 0; i < n; i++) {
      PARTICLE *p = entries[i]->particle;
      p->x = axes[0].pos[i], p->vx = axes[0].v[i];
      p->y = axes[1].pos[i], p->vy = axes[1].v[i];
      p->z = axes[2].pos[i], p->vz = axes[2].v[i];
      /* what is left of a life once the updates since its start are taken from it */
      p->life = (int)(entries[i]->dies_at - aged_ms);
      entries[i]->moved_to = 0;
   }
}

int defer_particle_motion(PARTICLE_SYSTEM *psys)
{
   if (psys->owed_ms)
      return TRUE;
   const int entries = psys->max_particles > 0 ? 2 * psys->max_particles : 1;
   psys->owed_ms = (int *)malloc(OWED_MAX * sizeof(int));
   psys->deaths = (PARTICLE_DEATH *)malloc(entries * sizeof(PARTICLE_DEATH));
   if (!psys->owed_ms || !psys->deaths) {
      report_no_memory(psys->owed_ms ? "psys -> deaths" : "psys -> owed_ms", psys->owed_ms ? "PARTICLE_DEATH" : "int",
                       psys->owed_ms ? entries : OWED_MAX, __LINE__, __FILE__);
      free(psys->owed_ms);
      free(psys->deaths);
      psys->owed_ms = NULL;
      psys->deaths = NULL;
      return FALSE;
   }
   psys->owed_count = 0;
   psys->aged_ms = 0;
   for (int i = 0; i < psys->walk_count; i++)
      if (PARTICLE *p = psys->walk[i].particle)
         psys->walk[i] = PARTICLE_WALK{p, 0, p->life};
   order_deaths(psys);
   return TRUE;
}

void sync_particles(PARTICLE_SYSTEM *psys)
{
   if (!psys->owed_ms)
      return;
   /* the table is in the order the particles came: a batch of neighbours owes nearly
      the same updates */
   PARTICLE_WALK *batch[OWED_LANES];
   int n = 0;
   for (int i = 0; i < psys->walk_count; i++) {
      PARTICLE_WALK *w = &psys->walk[i];
      if (!w->particle)
         continue;
      batch[n++] = w;
      if (n == OWED_LANES) {
         make_owed_moves(batch, n, psys->owed_ms, psys->owed_count, psys->aged_ms);
         n = 0;
      }
   }
   if (n)
      make_owed_moves(batch, n, psys->owed_ms, psys->owed_count, psys->aged_ms);
   psys->owed_count = 0;
}

/* A deferred system's update: the particles whose time has come die, in any order (the
   list ends the same), and the update is noted for the living. */
static void age_deferred(PARTICLE_SYSTEM *psys, int dt_ms)
{
   if (psys->owed_count == OWED_MAX)
      sync_particles(psys);
   psys->owed_ms[psys->owed_count++] = dt_ms;
   psys->aged_ms += dt_ms;
   while (psys->death_count > 0 && psys->deaths[0].dies_at <= psys->aged_ms) {
      PARTICLE *ptr = psys->walk[pop_death(psys)].particle;
      if (!ptr)
         continue;
      unlink_particle(psys, ptr);
      FREE_GUARDED(ptr, "ptr");
   }
}

int manage_particle(PARTICLE_SYSTEM *psys)
{
   /* read even when the list is empty, so the next step counts from now */
   const int dt_ms = get_msec(&psys->timer);

   if (psys->owed_ms) {
      age_deferred(psys, dt_ms);
      return TRUE;
   }
   /* in list order along the table, leaving the gaps for add_particle to close: closing
      one here would move, and so touch, every particle after it. Each particle's update
      is its own, so the order changes no result. */
   for (int i = 0; i < psys->walk_count; i++) {
      PARTICLE *ptr = psys->walk[i].particle;
      if (!ptr)
         continue;
      ptr->life -= dt_ms;
      if (ptr->life <= 0) {
         unlink_particle(psys, ptr);
         FREE_GUARDED(ptr, "ptr");
         continue;
      }
      move_axis(&ptr->x, &ptr->vx, ptr->ax, dt_ms);
      move_axis(&ptr->y, &ptr->vy, ptr->ay, dt_ms);
      move_axis(&ptr->z, &ptr->vz, ptr->az, dt_ms);
   }
   return TRUE;
}

int draw_particle(BITMAP *bmp, PARTICLE_SYSTEM *psys)
{
   sync_particles(psys);
   for (PARTICLE *p = psys->list_start; p; p = p->next) {
      double px = p->x;
      double py = p->y;

      if (p->mode == 1) {
         /* wavy: the speed is both the divisor and the amplitude */
         if (p->vx != 0)
            px = p->x + p->vx * sin(p->x / p->vx);
         if (p->vy != 0)
            py = p->y + p->vy * cos(p->y / p->vy);
      }

      BITMAP *s = p->sprite;
      if (!s) {
         /* a translucent particle without a sprite falls back to the circle too */
         draw_circle_outline(bmp, to_pixel(px), to_pixel(py), 2, p->color);
         continue;
      }
      const int left = to_pixel(px - s->w / 2);
      const int top = to_pixel(py - s->h / 2);
      if (p->mode == 2) {
         drawing_mode(DRAW_MODE_TRANS, NULL, 0, 0);
         set_alpha_blender();
         draw_trans_sprite(bmp, s, left, top);
         drawing_mode(DRAW_MODE_SOLID, NULL, 0, 0);
      } else {
         draw_masked_sprite(bmp, s, left, top);
      }
   }
   return TRUE;
}

int free_particle(PARTICLE_SYSTEM *psys, PARTICLE **ptr)
{
   if (!ptr || !(*ptr)) {
      report_double_free("(*ptr)", __LINE__, __FILE__);
      return TRUE;
   }
   PARTICLE *successor = (*ptr)->next;
   unlink_particle(psys, *ptr);
   FREE_GUARDED(*ptr, "(*ptr)");
   *ptr = successor;
   return TRUE;
}

int free_particle_system(PARTICLE_SYSTEM **psys)
{
   if (!psys || !(*psys)) {
      report_double_free("(*psys)", __LINE__, __FILE__);
      return TRUE;
   }
   PARTICLE *ptr = (*psys)->list_start;
   while (ptr) {
      PARTICLE *next = ptr->next;
      FREE_GUARDED(ptr, "ptr");
      ptr = next;
   }
   free((*psys)->owed_ms);
   free((*psys)->deaths);
   FREE_GUARDED(*psys, "(*psys)");
   return TRUE;
}
