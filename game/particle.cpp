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
   (*psys) = (PARTICLE_SYSTEM *)malloc(sizeof(PARTICLE_SYSTEM));
   if (!(*psys)) {
      report_no_memory("(*psys)", "PARTICLE_SYSTEM", 1, __LINE__, __FILE__);
      return;
   }
   (*psys)->list_start = NULL;
   (*psys)->list_end = NULL;
   (*psys)->spawn_x = spawn_x;
   (*psys)->spawn_y = spawn_y;
   (*psys)->spawn_z = spawn_z;
   (*psys)->max_particles = max_particles;
   (*psys)->particle_count = 0;
   start_HiTimer(&(*psys)->timer);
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

int manage_particle(PARTICLE_SYSTEM *psys)
{
   /* read even when the list is empty, so the next step counts from now */
   const int dt_ms = get_msec(&psys->timer);

   PARTICLE *ptr = psys->list_start;
   while (ptr) {
      PARTICLE *next = ptr->next;
      ptr->life -= dt_ms;
      if (ptr->life <= 0) {
         unlink_particle(psys, ptr);
         FREE_GUARDED(ptr, "ptr");
      } else {
         move_axis(&ptr->x, &ptr->vx, ptr->ax, dt_ms);
         move_axis(&ptr->y, &ptr->vy, ptr->ay, dt_ms);
         move_axis(&ptr->z, &ptr->vz, ptr->az, dt_ms);
      }
      ptr = next;
   }
   return TRUE;
}

int draw_particle(BITMAP *bmp, PARTICLE_SYSTEM *psys)
{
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
   FREE_GUARDED(*psys, "(*psys)");
   return TRUE;
}
