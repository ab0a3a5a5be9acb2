#include "game/particle.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/hires_counter.h"
#include "tests/testlib.h"

namespace {

/* Every test owns the clock: it stands still until the test moves it. */
class Particles : public ::testing::Test {
 protected:
   PARTICLE_SYSTEM *ps = NULL;

   void SetUp() override
   {
      start_headless_allegro();
      use_virtual_counter(1000000);
   }
   void TearDown() override
   {
      if (ps)
         free_particle_system(&ps);
      use_real_counter();
   }
   void advance_ms(int ms) { advance_virtual_counter_usec((int64_t)ms * 1000); }
   /* a plain particle at (x, y) with the given life, speeds and accelerations on x only */
   int add(int x, int y, int life, double vx = 0, double ax = 0)
   {
      return add_particle(ps, NULL, 0, x, y, life, 0, vx, 0, 0, ax, 0, 0);
   }
};

/* True when `text` is `before`, a line number, then `after`. */
bool is_report(const std::string &text, const std::string &before, const std::string &after)
{
   if (text.size() <= before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
       text.compare(text.size() - after.size(), after.size(), after) != 0)
      return false;
   for (size_t i = before.size(); i < text.size() - after.size(); i++)
      if (text[i] < '0' || text[i] > '9')
         return false;
   return true;
}

/* The particles' start_x, oldest first, after checking that both directions of the list,
   both ends and the count agree. */
std::vector<int> checked_ids(const PARTICLE_SYSTEM *ps)
{
   std::vector<int> ids;
   const PARTICLE *prev = NULL;
   for (const PARTICLE *p = ps->list_start; p; p = p->next) {
      EXPECT_EQ(prev, p->prev);
      ids.push_back(p->start_x);
      prev = p;
      if ((int)ids.size() > ps->max_particles)
         break;
   }
   EXPECT_EQ(prev, ps->list_end);
   EXPECT_EQ((int)ids.size(), ps->particle_count);
   EXPECT_LE(ps->particle_count, ps->max_particles);
   return ids;
}

TEST_F(Particles, NewParticleTakesOffsetsAndArgumentsInOrder)
{
   init_particle_system(&ps, 10, 100, 200, 5);
   ASSERT_NE(nullptr, ps);
   EXPECT_EQ(nullptr, ps->list_start);
   EXPECT_EQ(nullptr, ps->list_end);
   EXPECT_EQ(0, ps->particle_count);
   EXPECT_EQ(10, ps->max_particles);

   BITMAP *sprite = create_bitmap(3, 3);
   EXPECT_EQ(TRUE, add_particle(ps, sprite, 1, 10, 20, 700, 1234, 1, 2, 3, 4, 5, 6));
   const PARTICLE *p = ps->list_start;
   ASSERT_NE(nullptr, p);
   EXPECT_EQ(110.0, p->x);
   EXPECT_EQ(220.0, p->y);
   EXPECT_EQ(5.0, p->z);
   EXPECT_EQ(10, p->start_x);
   EXPECT_EQ(20, p->start_y);
   EXPECT_EQ(sprite, p->sprite);
   EXPECT_EQ(1, p->mode);
   EXPECT_EQ(700, p->life);
   EXPECT_EQ(1234, p->color);
   EXPECT_EQ(1.0, p->vx); // speeds come before accelerations
   EXPECT_EQ(2.0, p->vy);
   EXPECT_EQ(3.0, p->vz);
   EXPECT_EQ(4.0, p->ax);
   EXPECT_EQ(5.0, p->ay);
   EXPECT_EQ(6.0, p->az);
   EXPECT_EQ(p, ps->list_end);
   EXPECT_EQ(nullptr, p->next);
   EXPECT_EQ(nullptr, p->prev);
   EXPECT_EQ(1, ps->particle_count);

   // a negative argument keeps its sign through the offset
   add_particle(ps, NULL, 0, -110, -20, 1, 0, 0, 0, 0, 0, 0, 0);
   EXPECT_EQ(-10.0, ps->list_end->x);
   EXPECT_EQ(180.0, ps->list_end->y);
   destroy_bitmap(sprite);
}

TEST_F(Particles, KinematicsOfOneUpdate)
{
   struct Case {
      double v, a;
      int dt_ms;
      double moved, v_after;
      const char *why;
   };
   const Case cases[] = {
       {100, 0, 10, 1.0, 100, "100 px/s for 10 ms is one pixel"},
       {0, 2, 10, 0.0005, 0.1, "speed gains a*dt*dt/2000, position the mean speed"},
       {-50, 0, 20, -1.0, -50, "negative speed moves back"},
       {10, -4, 100, 0.0, -10, "braking through zero: 10 -> -10, the mean speed is 0"},
       {100, 1, 5000, 31750.0, 12600, "a five-second stall is one step"},
   };
   for (const Case &c : cases) {
      init_particle_system(&ps, 10, 0, 0, 0);
      // the same motion on all three axes, each from its own start
      add_particle(ps, NULL, 0, 7, 8, 100000, 0, c.v, c.v, c.v, c.a, c.a, c.a);
      ps->list_start->z = 9;
      advance_ms(c.dt_ms);
      EXPECT_EQ(TRUE, manage_particle(ps));
      const PARTICLE *p = ps->list_start;
      ASSERT_NE(nullptr, p) << c.why;
      EXPECT_NEAR(7 + c.moved, p->x, 1e-9) << c.why;
      EXPECT_NEAR(8 + c.moved, p->y, 1e-9) << c.why;
      EXPECT_NEAR(9 + c.moved, p->z, 1e-9) << c.why;
      EXPECT_NEAR(c.v_after, p->vx, 1e-12) << c.why;
      EXPECT_NEAR(c.v_after, p->vy, 1e-12) << c.why;
      EXPECT_NEAR(c.v_after, p->vz, 1e-12) << c.why;
      EXPECT_EQ(100000 - c.dt_ms, p->life) << c.why;
      free_particle_system(&ps);
   }
}

TEST_F(Particles, AgeingAndDeathByTheWholeMillisecond)
{
   init_particle_system(&ps, 10, 0, 0, 0);
   add(1, 0, 10, 100);   // dies at exactly dt
   add(2, 0, 11, 100);   // survives with 1 ms
   add(3, 0, 0);         // born dead: goes at the next update, whatever its dt
   add(4, 0, 5000, 100); // goes in the stall below
   add(5, 0, 5012, 100);

   // a first update less than a millisecond after creation: nothing moves or ages
   advance_virtual_counter_usec(999);
   manage_particle(ps);
   EXPECT_EQ((std::vector<int>{1, 2, 4, 5}), checked_ids(ps));
   EXPECT_EQ(1.0, ps->list_start->x); // the id doubles as the starting x
   EXPECT_EQ(10, ps->list_start->life);

   // the 999 us are dropped, not carried over: this step is 10 ms, not 10.999
   advance_ms(10);
   manage_particle(ps);
   EXPECT_EQ((std::vector<int>{2, 4, 5}), checked_ids(ps));
   EXPECT_EQ(1, ps->list_start->life);
   EXPECT_EQ(2.0 + 1, ps->list_start->x);

   // an update with no time at all removes nothing more and moves nothing
   manage_particle(ps);
   EXPECT_EQ(2.0 + 1, ps->list_start->x);

   // a five-second stall is applied in one step
   advance_ms(5000);
   manage_particle(ps);
   EXPECT_EQ((std::vector<int>{5}), checked_ids(ps));
   EXPECT_EQ(2, ps->list_start->life);
   EXPECT_EQ(5.0 + 1 + 500, ps->list_start->x);

   advance_ms(2);
   manage_particle(ps);
   EXPECT_EQ(nullptr, ps->list_start);
   EXPECT_EQ(nullptr, ps->list_end);
   EXPECT_EQ(0, ps->particle_count);
}

TEST_F(Particles, ClockCountsFromCreationAndFromEveryUpdate)
{
   init_particle_system(&ps, 10, 0, 0, 0);
   advance_ms(30); // before the first particle: still part of the first step
   add(1, 0, 1000, 100);
   manage_particle(ps);
   EXPECT_EQ(970, ps->list_start->life);
   EXPECT_EQ(1.0 + 3, ps->list_start->x);

   // an update of an empty system reads the clock too
   PARTICLE_SYSTEM *empty = NULL;
   init_particle_system(&empty, 10, 0, 0, 0);
   advance_ms(40);
   manage_particle(empty);
   advance_ms(5);
   add_particle(empty, NULL, 0, 0, 0, 1000, 0, 0, 0, 0, 0, 0, 0);
   manage_particle(empty);
   EXPECT_EQ(995, empty->list_start->life);
   free_particle_system(&empty);
}

TEST_F(Particles, CapacityRefusesAndAcceptsAgainAfterADeath)
{
   init_particle_system(&ps, 100, 0, 0, 0);
   for (int i = 0; i < 100; i++)
      ASSERT_EQ(TRUE, add(i, 0, i == 50 ? 5 : 1000)) << i;
   PARTICLE *start = ps->list_start, *end = ps->list_end;

   EXPECT_EQ(FALSE, add(100, 0, 1000));
   EXPECT_EQ(100, ps->particle_count);
   EXPECT_EQ(start, ps->list_start);
   EXPECT_EQ(end, ps->list_end);
   EXPECT_EQ(nullptr, end->next);

   advance_ms(5);
   manage_particle(ps);
   EXPECT_EQ(99, ps->particle_count);
   EXPECT_EQ(TRUE, add(101, 0, 1000));
   EXPECT_EQ(FALSE, add(102, 0, 1000));
   std::vector<int> ids = checked_ids(ps);
   ASSERT_EQ(100u, ids.size());
   EXPECT_EQ(49, ids[49]);
   EXPECT_EQ(51, ids[50]);
   EXPECT_EQ(101, ids[99]);

   // a capacity of 0 takes nothing
   PARTICLE_SYSTEM *none = NULL;
   init_particle_system(&none, 0, 0, 0, 0);
   EXPECT_EQ(FALSE, add_particle(none, NULL, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
   EXPECT_EQ(nullptr, none->list_start);
   free_particle_system(&none);
}

TEST_F(Particles, FreeParticleLeavesTheWalkOnTheSuccessor)
{
   init_particle_system(&ps, 10, 0, 0, 0);
   for (int i = 1; i <= 4; i++)
      add(i, 0, 1000);

   PARTICLE *ptr = ps->list_start->next; // 2, in the middle
   EXPECT_EQ(TRUE, free_particle(ps, &ptr));
   ASSERT_NE(nullptr, ptr);
   EXPECT_EQ(3, ptr->start_x);
   EXPECT_EQ((std::vector<int>{1, 3, 4}), checked_ids(ps));

   ptr = ps->list_start; // the oldest
   free_particle(ps, &ptr);
   EXPECT_EQ(ps->list_start, ptr);
   EXPECT_EQ(nullptr, ptr->prev);
   EXPECT_EQ((std::vector<int>{3, 4}), checked_ids(ps));

   ptr = ps->list_end; // the youngest: the walk ends
   free_particle(ps, &ptr);
   EXPECT_EQ(nullptr, ptr);
   EXPECT_EQ(nullptr, ps->list_end->next);
   EXPECT_EQ((std::vector<int>{3}), checked_ids(ps));

   ptr = ps->list_start; // the only one
   free_particle(ps, &ptr);
   EXPECT_EQ(nullptr, ptr);
   EXPECT_EQ(nullptr, ps->list_start);
   EXPECT_EQ(nullptr, ps->list_end);
   EXPECT_EQ(0, ps->particle_count);
}

TEST_F(Particles, RemovingEverySecondWhileWalkingVisitsEachOnce)
{
   init_particle_system(&ps, 20, 0, 0, 0);
   for (int i = 0; i < 11; i++)
      add(i, 0, 1000);

   std::vector<int> visited;
   int n = 0;
   PARTICLE *ptr = ps->list_start;
   while (ptr) {
      visited.push_back(ptr->start_x);
      if (n++ % 2 == 0)
         free_particle(ps, &ptr);
      else
         ptr = ptr->next;
   }
   EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), visited);
   EXPECT_EQ((std::vector<int>{1, 3, 5, 7, 9}), checked_ids(ps));
}

/* Long random runs of adds, removals while walking and timed updates, against a plain
   model of who should be alive in what order. */
TEST_F(Particles, ListStaysSoundUnderRandomUse)
{
   struct Alive {
      int id, life;
   };
   srand(1);
   for (int run = 0; run < 20; run++) {
      const int capacity = 1 + rand() % 60;
      init_particle_system(&ps, capacity, 0, 0, 0);
      std::vector<Alive> model;
      int next_id = 0;
      for (int step = 0; step < 400; step++) {
         const int op = rand() % 10;
         if (op < 5) {
            const int life = rand() % 40 - 2;
            const int expected = (int)model.size() < capacity ? TRUE : FALSE;
            ASSERT_EQ(expected, add(next_id, 0, life));
            if (expected)
               model.push_back({next_id, life});
            next_id++;
         } else if (op < 7) {
            // walk the list and drop some; sometimes the ends, sometimes a run
            const int keep_one_in = 1 + rand() % 4;
            std::vector<Alive> kept;
            size_t i = 0;
            PARTICLE *ptr = ps->list_start;
            while (ptr) {
               ASSERT_LT(i, model.size());
               ASSERT_EQ(model[i].id, ptr->start_x);
               if (rand() % keep_one_in != 0) {
                  free_particle(ps, &ptr);
               } else {
                  kept.push_back(model[i]);
                  ptr = ptr->next;
               }
               i++;
            }
            ASSERT_EQ(model.size(), i);
            model = kept;
         } else {
            const int dt_ms = rand() % 8;
            advance_ms(dt_ms);
            manage_particle(ps);
            std::vector<Alive> kept;
            for (Alive a : model) {
               a.life -= dt_ms;
               if (a.life > 0)
                  kept.push_back(a);
            }
            model = kept;
         }
         std::vector<int> want;
         for (const Alive &a : model)
            want.push_back(a.id);
         ASSERT_EQ(want, checked_ids(ps)) << "run " << run << " step " << step;
         if (model.empty()) {
            ASSERT_EQ(nullptr, ps->list_start);
            ASSERT_EQ(nullptr, ps->list_end);
         }
      }
      free_particle_system(&ps);
      ASSERT_EQ(nullptr, ps);
   }
}

/* A deferred system against one that moves at every update, fed the same adds, frees and
   updates: after sync_particles they agree to the bit, in every field the update writes,
   in order and count; and the deferred one's deaths fall at the same updates. The long
   runs owe more updates than the notes hold (the sync made on the way). */
TEST_F(Particles, DeferredMotionEndsTheSameToTheBit)
{
   PARTICLE_SYSTEM *lazy = NULL;
   srand(3);
   for (int run = 0; run < 12; run++) {
      const int capacity = 1 + rand() % 80;
      init_particle_system(&ps, capacity, 1.5, -2.25, 0.5);
      init_particle_system(&lazy, capacity, 1.5, -2.25, 0.5);
      ASSERT_TRUE(defer_particle_motion(lazy));
      int next_id = 0;
      const int steps = run % 3 == 0 ? 3000 : 400;
      for (int step = 0; step < steps; step++) {
         const int op = rand() % 16;
         if (op < 4) {
            const double speeds[] = {0, -0.0, 37, -12.5, 1e-3 * (rand() % 1000), -(double)(rand() % 40)};
            const double vx = speeds[rand() % 6], vy = speeds[rand() % 6];
            const double ax = speeds[rand() % 6] / 3, ay = 2 - 4.0 * (rand() % 32768) / 32768, az = speeds[rand() % 6];
            const int life = rand() % 400 - 2;
            ASSERT_EQ(add_particle(ps, NULL, 1, next_id, 0, life, 0, vx, vy, 0, ax, ay, az),
                      add_particle(lazy, NULL, 1, next_id, 0, life, 0, vx, vy, 0, ax, ay, az));
            next_id++;
         } else if (op == 4) {
            const int keep_one_in = 1 + rand() % 5;
            PARTICLE *a = ps->list_start, *b = lazy->list_start;
            while (a && b)
               if (rand() % keep_one_in == 0) {
                  free_particle(ps, &a);
                  free_particle(lazy, &b);
               } else {
                  a = a->next;
                  b = b->next;
               }
         } else {
            /* mostly the steady 10 ms of a level, sometimes another */
            advance_ms(rand() % 4 ? 10 : rand() % 25);
            manage_particle(ps);
            manage_particle(lazy);
         }
         ASSERT_EQ(checked_ids(ps), checked_ids(lazy)) << "run " << run << " step " << step;
         if (rand() % 50 != 0 && step != steps - 1)
            continue;
         sync_particles(lazy);
         for (const PARTICLE *a = ps->list_start, *b = lazy->list_start; a && b; a = a->next, b = b->next) {
            const double want[] = {a->x, a->y, a->z, a->vx, a->vy, a->vz};
            const double got[] = {b->x, b->y, b->z, b->vx, b->vy, b->vz};
            ASSERT_EQ(0, memcmp(want, got, sizeof want)) << "run " << run << " step " << step << " particle "
                                                         << a->start_x << ": x " << a->x << " / " << b->x;
            ASSERT_EQ(a->life, b->life) << "run " << run << " step " << step;
         }
      }
      free_particle_system(&ps);
      free_particle_system(&lazy);
   }
}

TEST_F(Particles, FreeGuardReportsNullsAndKeepsTheList)
{

   init_particle_system(&ps, 10, 0, 0, 0);
   add(1, 0, 100);
   add(2, 0, 100);
   PARTICLE *gone = NULL;
   testing::internal::CaptureStderr();
   EXPECT_EQ(TRUE, free_particle(ps, &gone));
   std::string err = testing::internal::GetCapturedStderr();
   EXPECT_TRUE(is_report(err, "Free( (*ptr) ) already done or NULL at line ", " of game/particle.cpp \n")) << err;
   EXPECT_EQ(nullptr, gone);
   EXPECT_EQ((std::vector<int>{1, 2}), checked_ids(ps));

   // a system with particles goes whole, silently
   testing::internal::CaptureStderr();
   EXPECT_EQ(TRUE, free_particle_system(&ps));
   EXPECT_EQ("", testing::internal::GetCapturedStderr());
   EXPECT_EQ(nullptr, ps);

   testing::internal::CaptureStderr();
   EXPECT_EQ(TRUE, free_particle_system(&ps));
   err = testing::internal::GetCapturedStderr();
   EXPECT_TRUE(is_report(err, "Free( (*psys) ) already done or NULL at line ", " of game/particle.cpp \n")) << err;
}

TEST_F(Particles, AllocationFailureIsReportedAndRefused)
{
   if (!can_fail_malloc())
      GTEST_SKIP() << "malloc cannot be replaced under a sanitizer";
   const std::string in_unit = " of game/particle.cpp \n";

   ps = (PARTICLE_SYSTEM *)&ps; // must be overwritten with null
   testing::internal::CaptureStderr();
   fail_malloc_after(0);
   init_particle_system(&ps, 10, 0, 0, 0);
   fail_malloc_after(-1);
   std::string err = testing::internal::GetCapturedStderr();
   EXPECT_EQ(nullptr, ps);
   EXPECT_TRUE(is_report(err, "( (*psys) *)malloc( PARTICLE_SYSTEM * sizeof( 1 ) ) Error at line ", in_unit)) << err;

   init_particle_system(&ps, 10, 0, 0, 0);
   testing::internal::CaptureStderr();
   fail_malloc_after(0);
   EXPECT_EQ(FALSE, add(1, 0, 100));
   fail_malloc_after(-1);
   err = testing::internal::GetCapturedStderr();
   EXPECT_TRUE(is_report(err, "( psys -> list_start *)malloc( PARTICLE * sizeof( 1 ) ) Error at line ", in_unit)) << err;
   EXPECT_EQ(nullptr, ps->list_start);
   EXPECT_EQ(nullptr, ps->list_end);
   EXPECT_EQ(0, ps->particle_count);

   add(2, 0, 100);
   testing::internal::CaptureStderr();
   fail_malloc_after(0);
   EXPECT_EQ(FALSE, add(3, 0, 100));
   fail_malloc_after(-1);
   err = testing::internal::GetCapturedStderr();
   EXPECT_TRUE(is_report(err, "( psys -> list_end -> next *)malloc( PARTICLE * sizeof( 1 ) ) Error at line ", in_unit))
       << err;
   EXPECT_EQ((std::vector<int>{2}), checked_ids(ps));
   EXPECT_EQ(nullptr, ps->list_end->next);

   EXPECT_EQ(TRUE, add(4, 0, 100)); // memory is back: the system goes on
   EXPECT_EQ((std::vector<int>{2, 4}), checked_ids(ps));
}

/* Drawing on a 64 x 64 memory bitmap of colour 0. */
class ParticleDrawing : public Particles {
 protected:
   BITMAP *bmp = NULL;
   int green = 0, red = 0;

   void SetUp() override
   {
      Particles::SetUp();
      bmp = create_bitmap(64, 64);
      clear_to_color(bmp, 0);
      green = makecol(0, 255, 0);
      red = makecol(255, 0, 0);
      init_particle_system(&ps, 10, 0, 0, 0);
   }
   void TearDown() override
   {
      destroy_bitmap(bmp);
      Particles::TearDown();
   }
   BITMAP *solid(int w, int h, int color)
   {
      BITMAP *b = create_bitmap(w, h);
      clear_to_color(b, color);
      return b;
   }
   /* x positions of the pixels of `color` in row y */
   std::vector<int> row_of(int y, int color)
   {
      std::vector<int> xs;
      for (int x = 0; x < bmp->w; x++)
         if (getpixel(bmp, x, y) == color)
            xs.push_back(x);
      return xs;
   }
   void set_position(PARTICLE *p, double x, double y)
   {
      p->x = x;
      p->y = y;
   }
};

TEST_F(ParticleDrawing, SpriteCornerTruncatesTowardZero)
{
   BITMAP *sprite = solid(15, 3, green); // halves 7 and 1
   struct Case {
      double x, y;
      int first, last, top;
      const char *why;
   };
   const Case cases[] = {
       {10.9, 5.0, 3, 17, 4, "10.9 - 7 = 3.9 -> 3"},
       {2.5, 5.0, 0, 10, 4, "2.5 - 7 = -4.5 -> -4, not -5: columns -4..10"},
       {7.0, 1.5, 0, 14, 0, "exact: 7 - 7 = 0; 1.5 - 1 = 0.5 -> 0"},
       {20.0, 0.5, 13, 27, 0, "0.5 - 1 = -0.5 -> 0, not -1"},
   };
   for (const Case &c : cases) {
      clear_to_color(bmp, 0);
      add_particle(ps, sprite, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0);
      set_position(ps->list_start, c.x, c.y);
      EXPECT_EQ(TRUE, draw_particle(bmp, ps));
      std::vector<int> xs = row_of(c.top, green);
      ASSERT_FALSE(xs.empty()) << c.why;
      EXPECT_EQ(c.first, xs.front()) << c.why;
      EXPECT_EQ(c.last, xs.back()) << c.why;
      if (c.top > 0) {
         EXPECT_TRUE(row_of(c.top - 1, green).empty()) << c.why;
      }
      EXPECT_FALSE(row_of(c.top + 2, green).empty()) << c.why;
      EXPECT_TRUE(row_of(c.top + 3, green).empty()) << c.why;
      PARTICLE *p = ps->list_start;
      free_particle(ps, &p);
   }
   destroy_bitmap(sprite);
}

TEST_F(ParticleDrawing, WavyModeDisplacesByTheSpeed)
{
   BITMAP *dot = solid(1, 1, green); // a one-pixel sprite marks the drawn centre
   const double pi = 3.14159265358979323846;
   struct Case {
      double x, y, vx, vy;
      int px, py;
      const char *why;
   };
   const Case cases[] = {
       {12.7, 9.3, 0, 0, 12, 9, "no speed: drawn in place"},
       {5 * pi, 9.3, 10, 0, 25, 9, "sin(pi/2) = 1: x + 10"},
       {5 * pi, 9.3, -10, 0, 25, 9, "sin(-pi/2) = -1 times -10: x + 10"},
       {3.0, 0.0, 0, 7, 3, 7, "cos(0) = 1: y + 7"},
       {3.0, 20 * pi, 0, 20, 3, 42, "cos(pi) = -1: 62.83 - 20"},
       {10 * pi, 5 * pi, 10, 10, 31, 15, "x by sine, y by cosine: sin(pi) = 0, cos(pi/2) = 0"},
   };
   for (const Case &c : cases) {
      clear_to_color(bmp, 0);
      add_particle(ps, dot, 1, 0, 0, 100, 0, c.vx, c.vy, 0, 0, 0, 0);
      set_position(ps->list_start, c.x, c.y);
      draw_particle(bmp, ps);
      EXPECT_EQ((std::vector<int>{c.px}), row_of(c.py, green)) << c.why;
      // nothing else drawn, and the particle itself is left alone
      int count = 0;
      for (int y = 0; y < bmp->h; y++)
         count += (int)row_of(y, green).size();
      EXPECT_EQ(1, count) << c.why;
      EXPECT_EQ(c.x, ps->list_start->x) << c.why;
      PARTICLE *p = ps->list_start;
      free_particle(ps, &p);
   }
   destroy_bitmap(dot);
}

TEST_F(ParticleDrawing, SpritelessParticleIsARadiusTwoCircle)
{
   add_particle(ps, NULL, 0, 0, 0, 100, red, 0, 0, 0, 0, 0, 0);
   set_position(ps->list_start, 10.9, 7.2); // centre (10, 7)
   draw_particle(bmp, ps);
   // the midpoint circle of radius 2: three pixels on the top and bottom rows, two
   // on each of the three middle rows; an outline, so the centre stays clear
   EXPECT_EQ((std::vector<int>{9, 10, 11}), row_of(5, red));
   EXPECT_EQ((std::vector<int>{8, 12}), row_of(6, red));
   EXPECT_EQ((std::vector<int>{8, 12}), row_of(7, red));
   EXPECT_EQ((std::vector<int>{8, 12}), row_of(8, red));
   EXPECT_EQ((std::vector<int>{9, 10, 11}), row_of(9, red));
   EXPECT_TRUE(row_of(4, red).empty());
   EXPECT_TRUE(row_of(10, red).empty());

   // any unknown mode draws as plain
   clear_to_color(bmp, 0);
   ps->list_start->mode = 7;
   ps->list_start->vx = 10;
   draw_particle(bmp, ps);
   EXPECT_EQ((std::vector<int>{8, 12}), row_of(7, red));
}

TEST_F(ParticleDrawing, MaskedTranslucentAndOldestFirst)
{
   const int mask = bitmap_mask_color(bmp);
   BITMAP *g = solid(3, 1, green);
   putpixel(g, 1, 0, mask); // the mask colour is left out
   BITMAP *r = solid(3, 1, red);
   BITMAP *half = create_bitmap(3, 1);
   clear_to_color(half, makeacol(255, 0, 0, 128));

   add_particle(ps, r, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0);
   add_particle(ps, g, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0); // younger, over the red
   set_position(ps->list_start, 5, 5);
   set_position(ps->list_end, 5, 5);
   add_particle(ps, half, 2, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0);
   set_position(ps->list_end, 5, 10);
   EXPECT_EQ(TRUE, draw_particle(bmp, ps));

   EXPECT_EQ((std::vector<int>{4, 6}), row_of(5, green));
   EXPECT_EQ((std::vector<int>{5}), row_of(5, red)); // seen through the mask hole
   for (int x = 4; x <= 6; x++) {
      const int c = getpixel(bmp, x, 10);
      EXPECT_NEAR(128, getr(c), 3) << x; // half of the red over black
      EXPECT_EQ(0, getg(c)) << x;
   }
   EXPECT_EQ(0, getpixel(bmp, 3, 10));
   EXPECT_EQ(0, getpixel(bmp, 7, 10));

   destroy_bitmap(g);
   destroy_bitmap(r);
   destroy_bitmap(half);
}

TEST_F(ParticleDrawing, EmptySystemDrawsNothing)
{
   EXPECT_EQ(TRUE, draw_particle(bmp, ps));
   for (int y = 0; y < bmp->h; y++)
      for (int x = 0; x < bmp->w; x++)
         ASSERT_EQ(0, getpixel(bmp, x, y));
}

} // namespace
