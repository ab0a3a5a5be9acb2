/* particle: a capped list of moving sprites that age and die, in creation order.
   A system owns its particles and measures its own time with a HI_TIMER; the sprites
   stay the caller's. Callers may read every field, walk the list from list_start along
   next and remove particles while walking with free_particle. */
#ifndef SNOWHOLD_GAME_PARTICLE_H
#define SNOWHOLD_GAME_PARTICLE_H

#include <allegro.h>
#include <stdint.h>

#include "support/common.h"

typedef struct PARTICLE {
   double x, y;    /* centre of what is drawn, pixels of the target bitmap */
   double z;       /* depth: moves like x and y, never drawn */
   double ax, ay, az; /* accelerations: the speed gains a * dt * dt / 2000 per update */
   double vx, vy, vz; /* speeds, pixels per second */
   BITMAP *sprite; /* borrowed, never freed here; null draws a circle of radius 2 */
   int mode;       /* 0 plain, 1 wavy, 2 translucent (needs a sprite); other values draw as 0 */
   int start_x;    /* the x and y given to add_particle, before the spawn offsets; */
   int start_y;    /* kept for the caller only */
   int life;       /* milliseconds left; the update that leaves it at 0 or below removes it */
   int color;      /* makecol colour of the circle drawn when sprite is null */
   struct PARTICLE *next; /* younger neighbour; null for list_end */
   struct PARTICLE *prev; /* older neighbour; null for list_start */
   int walk_slot;  /* its entry in the system's walk table */
} PARTICLE;

typedef struct PARTICLE_SYSTEM {
   PARTICLE *list_start; /* oldest particle; null when empty */
   PARTICLE *list_end;   /* youngest particle; null when empty */
   double spawn_x;       /* added to the x of every new particle */
   double spawn_y;       /* added to the y of every new particle */
   double spawn_z;       /* the z of every new particle */
   HI_TIMER timer;       /* started at creation, read once by every manage_particle */
   int max_particles;    /* capacity */
   int particle_count;   /* particles in the list, never above max_particles */
   /* The particles in list order, with gaps where some were freed since the last update,
      for manage_particle: along a table the processor loads many particles at once, where
      following next waits for one particle's memory before it can ask for the next.
      2 * max_particles entries (in the system's own block), walk_count of them in use. */
   struct PARTICLE_WALK *walk;
   int walk_count;
   /* While deferred (defer_particle_motion): the milliseconds of every update since the
      last sync_particles, owed_count of them (null while not deferred); the milliseconds
      of all updates; and the particles' deaths, a heap of death_count by dies_at (one of
      a particle freed since finds a gap in its slot). */
   int *owed_ms;
   int owed_count;
   int64_t aged_ms;
   struct PARTICLE_DEATH *deaths;
   int death_count;
} PARTICLE_SYSTEM;

/* A deferred particle's death: when (aged_ms reaching dies_at) and its walk slot. */
typedef struct PARTICLE_DEATH {
   int64_t dies_at;
   int slot;
} PARTICLE_DEATH;

/* An entry of the walk table. While the system defers its motion, particle->life is
   shown by sync_particles; until then the entry holds when the particle dies (aged_ms
   reaching dies_at) and how many of the owed updates it has been moved through. */
typedef struct PARTICLE_WALK {
   PARTICLE *particle; /* null for a gap */
   int moved_to;
   int64_t dies_at;
} PARTICLE_WALK;

/* Allocates an empty system into *psys and starts its clock. If there is no memory the
   failure is reported on stderr and *psys is left null. */
void init_particle_system(PARTICLE_SYSTEM **psys, int max_particles, double spawn_x, double spawn_y,
                          double spawn_z);

/* Appends one particle at (x + spawn_x, y + spawn_y, spawn_z); life in milliseconds.
   Note the order: the three speeds come before the three accelerations.
   FALSE, with nothing changed, when the system is full or there is no memory; else TRUE. */
int add_particle(PARTICLE_SYSTEM *psys, BITMAP *sprite, int mode, int x, int y, int life, int color,
                 double vx, double vy, double vz, double ax, double ay, double az);

/* One update by the whole milliseconds since the previous one (or since creation): ages
   every particle, removes the dead, moves the living. TRUE. */
int manage_particle(PARTICLE_SYSTEM *psys);

/* Draws every particle onto bmp, oldest first, after sync_particles. TRUE. */
int draw_particle(BITMAP *bmp, PARTICLE_SYSTEM *psys);

/* For a store whose particles only the drawing and the level's state sum read: from here
   on manage_particle ages them and removes the dead at every update, as before, but only
   notes the moves it owes; sync_particles makes them, to the same bits as moving at every
   update, and must come before any read of a particle's position, speed or life
   (draw_particle does it). Most particles then die before they are ever moved. FALSE,
   with the system as it was, when there is no memory for the notes. */
int defer_particle_motion(PARTICLE_SYSTEM *psys);

/* Makes every move a deferred system owes; nothing for a system that defers nothing. */
void sync_particles(PARTICLE_SYSTEM *psys);

/* Unlinks and frees *ptr, then moves *ptr to its successor (null after list_end), so a
   walk goes on with *ptr without advancing. A null *ptr is reported and changes nothing.
   TRUE. */
int free_particle(PARTICLE_SYSTEM *psys, PARTICLE **ptr);

/* Frees every particle and the system and sets *psys to null; a null system is reported
   on stderr. TRUE. */
int free_particle_system(PARTICLE_SYSTEM **psys);

#endif
