#include "game/snowattack.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/stats.h"
#include "tests/game/snowattack_fixture.h"
#include "tests/memory_watch.h"

/* This program stands in for three of Allegro's functions: play_sample() and rest()
   only record their calls, so that a test sees every sound and every rest of the level
   loop, and allegro_message() writes its text to stderr, where a death test reads it. */
static std::vector<const SAMPLE *> played;
static std::vector<unsigned> rests;

extern "C" int play_sample(const SAMPLE *spl, int, int, int, int)
{
   played.push_back(spl);
   return 0;
}

extern "C" void rest(unsigned int time_ms)
{
   rests.push_back(time_ms);
}

extern "C" void allegro_message(const char *msg, ...)
{
   va_list ap;
   va_start(ap, msg);
   vfprintf(stderr, msg, ap);
   va_end(ap);
}

namespace {

/* Santa stands centred on the workshop: his picture (41 x 57) has its top-left pixel at
   (380, 431); the workshop (300 x 112) has its top edge, the damage line, at y = 488. */
class Level : public LevelTest {
 protected:
   void SetUp() override
   {
      played.clear();
      rests.clear();
      LevelTest::SetUp();
      /* as a pass leaves it: the fire cooldown runs down by a period per step */
      env->logic_countdown = 10000;
   }
   /* a logic step on the input as the test set it, taken as a pass would take it */
   int logic()
   {
      take_input(&lvl.input, &done);
      return run_snowattak_logic(&lvl, env);
   }
   int count(const PARTICLE_SYSTEM *s) { return s->particle_count; }
};

TEST_F(Level, SetUpMakesEveryResource)
{
   const struct {
      BITMAP *bmp;
      int w, h;
   } pictures[] = {{lvl.workshop_sprite, 300, 112}, {lvl.santa_sprite[0], 41, 57}, {lvl.santa_sprite[1], 41, 57},
                   {lvl.snowball_sprite, 24, 24},  {lvl.snow_sprite, 6, 6},        {lvl.ice_sprite, 26, 26},
                   {lvl.cannonball_sprite, 8, 8}};
   for (const auto &p : pictures) {
      ASSERT_NE(nullptr, p.bmp);
      EXPECT_EQ(p.w, p.bmp->w);
      EXPECT_EQ(p.h, p.bmp->h);
   }
   EXPECT_NE(nullptr, lvl.shoot_sample);
   EXPECT_NE(nullptr, lvl.busted_sample);

   // the mirrored Santa keeps the transparent pixels, mirrored, and so does its mask
   const PMASK *m0 = lvl.santa_mask[0], *m1 = lvl.santa_mask[1];
   EXPECT_EQ(1411, pmask_count_solid_pixels(m0)) << "Santa's outline";
   EXPECT_EQ(1411, pmask_count_solid_pixels(m1));
   const int pink = makecol(255, 0, 255);
   int differ = 0;
   for (int y = 0; y < 57; y++)
      for (int x = 0; x < 41; x++) {
         differ += get_pmask_pixel(m0, x, y) != get_pmask_pixel(m1, 40 - x, y);
         differ += (getpixel(lvl.santa_sprite[0], x, y) == pink) != (getpixel(lvl.santa_sprite[1], 40 - x, y) == pink);
      }
   EXPECT_EQ(0, differ);
   EXPECT_EQ(432, pmask_count_solid_pixels(lvl.snowball_mask));
   EXPECT_EQ(52, pmask_count_solid_pixels(lvl.cannonball_mask));
   EXPECT_EQ(651, pmask_count_solid_pixels(lvl.ice_mask));

   const struct {
      PARTICLE_SYSTEM *s;
      int capacity;
      double x, y;
   } stores[] = {{lvl.flakes, 3000, 400, -50},
                 {lvl.snowballs, 3000, 400, -100},
                 {lvl.cannonballs, 3000, 390, 431}, // 10 pixels into Santa's picture, on its top edge
                 {lvl.debris, 2000, 0, 0},
                 {lvl.ice_blocks, 100, 0, -100}};
   for (const auto &s : stores) {
      ASSERT_NE(nullptr, s.s);
      EXPECT_EQ(s.capacity, s.s->max_particles);
      EXPECT_EQ(s.x, s.s->spawn_x);
      EXPECT_EQ(s.y, s.s->spawn_y);
      EXPECT_EQ(0, s.s->particle_count);
   }

   // a fresh level: the first ice block after 2 s per level below 11, the banner for 5 s
   for (int level : {1, 10}) {
      env->level = level;
      restart(true);
      EXPECT_EQ(level == 1 ? 20000000.0 : 2000000.0, lvl.ice_countdown);
      EXPECT_EQ(0.0, lvl.snowball_countdown);
      EXPECT_EQ(5000000.0, lvl.banner_countdown);
      EXPECT_EQ(0, lvl.facing);
      EXPECT_EQ(0, lvl.fire_cooldown);
   }
}

/* Every resource a level holds, by name (all 20 pointers of SNOWATTAK): a release that
   forgets one leaves it set. */
std::vector<std::pair<std::string, const void *>> level_resources(const SNOWATTAK &l)
{
   return {{"workshop_sprite", l.workshop_sprite},     {"santa_sprite[0]", l.santa_sprite[0]},
           {"santa_sprite[1]", l.santa_sprite[1]},     {"snowball_sprite", l.snowball_sprite},
           {"snow_sprite", l.snow_sprite},             {"ice_sprite", l.ice_sprite},
           {"cannonball_sprite", l.cannonball_sprite}, {"shoot_sample", l.shoot_sample},
           {"busted_sample", l.busted_sample},         {"flakes", l.flakes},
           {"snowballs", l.snowballs},                 {"cannonballs", l.cannonballs},
           {"debris", l.debris},                       {"ice_blocks", l.ice_blocks},
           {"snowball_mask", l.snowball_mask},         {"cannonball_mask", l.cannonball_mask},
           {"santa_mask[0]", l.santa_mask[0]},         {"santa_mask[1]", l.santa_mask[1]},
           {"ice_mask", l.ice_mask},                   {"bands", l.bands}};
}

TEST_F(Level, ReleaseLeavesNothingAndAnotherLevelStartsAfresh)
{
   for (const auto &r : level_resources(lvl))
      ASSERT_NE(nullptr, r.second) << r.first << " is made at set-up";
   put_snowball(100, 100);
   put_cannonball(300, 100);
   put(lvl.debris, lvl.snow_sprite, 200, 100);
   deinit_snowattak(&lvl);
   for (const auto &r : level_resources(lvl))
      EXPECT_EQ(nullptr, r.second) << r.first << " is still held after the release";
   deinit_snowattak(&lvl); // a second release finds nothing to free
   init_snowattak(&lvl, env);
   EXPECT_EQ(0, lvl.snowballs->particle_count);
   EXPECT_EQ(0, lvl.cannonballs->particle_count);
   EXPECT_EQ(0, lvl.debris->particle_count);
}

/* A thousand set-ups and releases over all ten levels: the heap in use comes back to
   where it was after a warm-up, and resident memory stays flat (figures printed). */
TEST_F(Level, AThousandLevelSetUpsAndReleases)
{
   deinit_snowattak(&lvl);
   const long rss_start = resident_kib();
   for (int i = 0; i < 100; i++) { // warm-up: Allegro's first loads, the quarantine filling
      init_snowattak(&lvl, env);
      deinit_snowattak(&lvl);
   }
   const size_t heap_warm = heap_in_use();
   const long rss_warm = resident_kib();
   const auto start = std::chrono::steady_clock::now();
   for (int i = 0; i < 1000; i++) {
      env->level = 1 + i % 10;
      init_snowattak(&lvl, env);
      ASSERT_NE(nullptr, lvl.santa_mask[1]) << "set-up " << i;
      deinit_snowattak(&lvl);
      ASSERT_EQ(nullptr, lvl.workshop_sprite) << "release " << i;
   }
   const size_t heap_end = heap_in_use();
   const long rss_end = resident_kib();
   const double real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   printf("1000 set-ups and releases in %.1f s: resident %ld KiB at the start, %ld after the warm-up, "
          "%ld at the end; heap in use %zu then %zu bytes\n",
          real_s, rss_start, rss_warm, rss_end, heap_warm, heap_end);
   EXPECT_LE(heap_end, heap_warm + HEAP_SLACK);
   EXPECT_LE(rss_end, rss_warm + RESIDENT_SLACK_KIB);
   restart();
}

TEST(LevelDeathTest, AMissingFileEndsTheProgramWithItsName)
{
   struct Case {
      const char *folder, *file, *message;
   };
   const Case cases[] = {
      {"SOUNDS", "shoot.wav", "Couldn't load sample shoot.wav!"},
      {"SOUNDS", "busted.wav", "Couldn't load sample busted.wav!"},
      {"GFX", "workshop.bmp", "Couldn't load picture workshop.bmp!"},
      {"GFX", "ice.bmp", "Couldn't load picture ice.bmp!"},
      {"GFX", "canonballmini.bmp", "Couldn't load picture canonballmini.bmp!"},
   };
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for (const Case &c : cases) {
      HeadlessGame game;
      game.start();
      /* a copy of DATA without the one file */
      std::string dir = make_temp_dir();
      std::string cmd = "cp -r '" + source_path("DATA") + "' '" + dir + "/' && rm '" + dir + "/DATA/" + c.folder +
                        "/" + c.file + "'";
      ASSERT_EQ(0, system(cmd.c_str()));
      ASSERT_EQ(0, chdir(dir.c_str()));
      SNOWATTAK lvl;
      EXPECT_EXIT(init_snowattak(&lvl, game.env), ::testing::ExitedWithCode(1), std::string("^") + c.message + "$")
         << c.file;
      game.stop();
      ASSERT_EQ(0, system(("rm -rf '" + dir + "'").c_str()));
   }
}

TEST_F(Level, SpawnsTakeRandInTheirOrder)
{
   /* glibc after srand(1): rand() & 32767 gives 17767, 9158, 6249, 18547, 23633, 23807,
      5194, 22764, 7977, 31949, 22714, 22443. The snowball takes the first three: vy 73,
      vx -8, x 350 - 649. The flake takes the next nine. */
   srand(1);
   lvl.snowball_countdown = -1;
   logic();
   ASSERT_EQ(1, count(lvl.snowballs));
   const PARTICLE *s = lvl.snowballs->list_start;
   EXPECT_EQ(101.0, s->x);
   EXPECT_EQ(-100.0, s->y);
   EXPECT_EQ(-8.0, s->vx);
   EXPECT_EQ(73.0, s->vy);
   EXPECT_EQ(lvl.snowball_sprite, s->sprite);
   EXPECT_EQ(20000, s->life);
   EXPECT_EQ(849999.0, lvl.snowball_countdown) << "850 ms added to what was left";

   ASSERT_EQ(1, count(lvl.flakes));
   const PARTICLE *f = lvl.flakes->list_start;
   EXPECT_EQ(-27.0, f->x);
   EXPECT_EQ(-50.0, f->y);
   EXPECT_EQ(1, f->mode);
   EXPECT_EQ(nullptr, f->sprite);
   EXPECT_DOUBLE_EQ(2 - 4 * 18547 / 32768.0, f->az);
   EXPECT_DOUBLE_EQ(2 - 4 * 23633 / 32768.0, f->ay);
   EXPECT_DOUBLE_EQ(2 - 4 * 23807 / 32768.0, f->ax);
   EXPECT_EQ(54.0, f->vy);
   EXPECT_EQ(4.0, f->vx);
   EXPECT_EQ(makecol(244, 254, 252), f->color);
}

TEST_F(Level, SnowballsAndIceComeAtTheirLevelsPace)
{
   struct Case {
      int level;
      std::vector<int> snowball_steps; // logic steps (from 1) that spawn a snowball
   };
   const Case cases[] = {
      {1, {1, 86, 171}}, // every 850 ms
      {9, {1, 18, 35}},  // every 170 ms
      {10, {1, 5, 9}},   // 30 ms set afresh at each spawn: every 4th step of 10 ms
   };
   for (const Case &c : cases) {
      env->level = c.level;
      restart(true);
      lvl.ice_countdown = 1e12;
      std::vector<int> steps;
      for (int step = 1; step <= c.snowball_steps.back(); step++) {
         const int before = count(lvl.snowballs);
         ASSERT_EQ(SNOWATTAK_GOES_ON, pass(10000));
         if (count(lvl.snowballs) > before)
            steps.push_back(step);
         for (PARTICLE *s = lvl.snowballs->list_start; s; s = s->next) {
            EXPECT_GE(s->vy, 70);
            EXPECT_LE(s->vy, 70 + 4 * c.level - 1);
         }
      }
      EXPECT_EQ(c.snowball_steps, steps) << "level " << c.level;
   }

   // ice at level 10: first after 2 s, then every 1.5 s, above Santa, falling straight
   restart(true);
   env->santa_x = -120;
   std::vector<int> ice_steps;
   for (int step = 1; step <= 352; step++) {
      const int before = count(lvl.ice_blocks);
      pass(10000);
      if (count(lvl.ice_blocks) > before) {
         ice_steps.push_back(step);
         const PARTICLE *i = lvl.ice_blocks->list_end;
         EXPECT_EQ(280.0, i->x);
         EXPECT_EQ(-100.0, i->y);
         EXPECT_EQ(0.0, i->vx);
         EXPECT_EQ(0, (int)i->vy % 2) << "ice falls at an even speed";
         EXPECT_GE(i->vy, 70);
         EXPECT_LE(i->vy, 148);
      }
   }
   EXPECT_EQ((std::vector<int>{201, 352}), ice_steps);
}

/* The first burst of a level after a shot: a cannonball centred at (400, 200) puts its
   mask on the middle of the snowball's mask (400, 200). */
TEST_F(Level, BurstScoresTheHitRateTimesTwiceTheNextLevel)
{
   struct Case {
      int level, shots, busted_before, gain;
      const char *why;
   };
   const Case cases[] = {
      {1, 1, 0, 400, "100 % of 1 shot, times 4"},
      {3, 3, 1, 528, "2 of 3 is 66 %, truncated, times 8"},
      {10, 1, 5, 13200, "6 of 1 shot is 600 %, times 22"},
      {2, 0, 0, 0, "no shot, no score"},
   };
   for (const Case &c : cases) {
      env->level = c.level;
      env->shots = c.shots;
      env->busted = c.busted_before;
      env->score = 1000;
      put_snowball(400, 200);
      put_cannonball(400, 200);
      ASSERT_EQ(SNOWATTAK_GOES_ON, logic()) << c.why;
      EXPECT_EQ(1000 + c.gain, env->score) << c.why;
      EXPECT_EQ(c.busted_before + 1, env->busted) << c.why;
      EXPECT_EQ(0, count(lvl.snowballs)) << c.why;
      EXPECT_EQ(0, count(lvl.cannonballs)) << c.why;
      ASSERT_EQ((std::vector<const SAMPLE *>{lvl.busted_sample}), played) << c.why;
      played.clear();
   }
}

/* The push is 50 pixels per second from the cannonball's centre (cx, cy) towards the
   snowball's (sx, sy), in integers: d = the distance truncated, at least 1; push =
   (c - s) * -50 / d. Each chunk adds 10 - (0..19) to each part. */
TEST_F(Level, BurstThrowsFiftySnowChunksFromTheContactPoint)
{
   struct Case {
      int cx, cy;     /* the snowball's centre is (400, 200) */
      int bx, by;     /* the push, worked out by hand */
      const char *why;
   };
   const Case cases[] = {
      {400, 200, 0, 0, "centres on one point: d 0 counts as 1, no push"},
      {414, 202, -50, -7, "cannonball right and a little below: d = 14 (sqrt 200); "
                          "-14 * 50 / 14 = -50, -2 * 50 / 14 = -7"},
      {394, 210, 27, -45, "cannonball left and below: d = 11 (sqrt 136); "
                          "6 * 50 / 11 = 27, -10 * 50 / 11 = -45"},
   };
   for (const Case &c : cases) {
      env->shots = 1;
      put_snowball(400, 200);
      put_cannonball(c.cx, c.cy);
      logic();
      ASSERT_EQ(50, count(lvl.debris)) << c.why;
      const PARTICLE *first = lvl.debris->list_start;
      if (c.bx == 0 && c.by == 0) {
         /* the masks overlap on x 404..411, y 204..211; the bottom row of that overlap
            holds the cannonball's pixels 406..409, so the contact is (406, 211) */
         EXPECT_EQ(394.0, first->x);
         EXPECT_EQ(199.0, first->y);
      }
      double vx_lo = 1e9, vx_hi = -1e9, vy_lo = 1e9, vy_hi = -1e9;
      for (PARTICLE *d = lvl.debris->list_start; d; d = d->next) {
         EXPECT_EQ(first->x, d->x) << c.why << ": all from the contact point";
         EXPECT_EQ(first->y, d->y) << c.why;
         EXPECT_EQ(lvl.snow_sprite, d->sprite);
         EXPECT_GE(d->life, 1000);
         EXPECT_LT(d->life, 2000);
         vx_lo = std::min(vx_lo, d->vx);
         vx_hi = std::max(vx_hi, d->vx);
         vy_lo = std::min(vy_lo, d->vy);
         vy_hi = std::max(vy_hi, d->vy);
      }
      EXPECT_TRUE(vx_lo >= c.bx - 9 && vx_hi <= c.bx + 10)
         << "vx " << vx_lo << ".." << vx_hi << " for a push of " << c.bx << ": " << c.why;
      EXPECT_TRUE(vy_lo >= c.by - 9 && vy_hi <= c.by + 10)
         << "vy " << vy_lo << ".." << vy_hi << " for a push of " << c.by << ": " << c.why;
      restart();
   }
}

TEST_F(Level, TheTargetWinsTheLevelAndResetsTheCountsBelowLevelTen)
{
   struct Case {
      int level, busted_before, outcome, level_after, shots_after, busted_after;
   };
   const Case cases[] = {
      {1, 29, SNOWATTAK_GOES_ON, 1, 5, 30},  {1, 30, SNOWATTAK_WON, 2, 0, 0},
      {9, 149, SNOWATTAK_GOES_ON, 9, 5, 150}, {9, 150, SNOWATTAK_WON, 10, 0, 0},
      {10, 699, SNOWATTAK_GOES_ON, 10, 5, 700}, {10, 700, SNOWATTAK_WON, 11, 5, 701},
   };
   for (const Case &c : cases) {
      env->level = c.level;
      env->shots = 5;
      env->busted = c.busted_before;
      put_snowball(400, 200);
      put_cannonball(400, 200);
      EXPECT_EQ(c.outcome, logic()) << "level " << c.level << ", burst " << c.busted_before + 1;
      EXPECT_EQ(c.level_after, env->level);
      EXPECT_EQ(c.shots_after, env->shots);
      EXPECT_EQ(c.busted_after, env->busted);
      // the winning burst ends the step before its snow chunks
      EXPECT_EQ(c.outcome == SNOWATTAK_WON ? 0 : 50, count(lvl.debris));
      restart();
   }
}

TEST_F(Level, OneCannonballBurstsAllItOverlapsAndOnlyItGoes)
{
   /* c1 overlaps s1 and s2; c2 overlaps s3; c3 overlaps nothing */
   env->shots = 1;
   put_snowball(200, 200);
   put_snowball(196, 196);
   put_snowball(300, 300);
   put_cannonball(200, 200);
   put_cannonball(300, 300);
   PARTICLE *c3 = put_cannonball(600, 100);
   ASSERT_EQ(SNOWATTAK_GOES_ON, logic());
   EXPECT_EQ(3, env->busted) << "c2 is still there to burst s3";
   EXPECT_EQ(0, count(lvl.snowballs));
   ASSERT_EQ(1, count(lvl.cannonballs)) << "c1 and c2 go, each once; c3 stays";
   EXPECT_EQ(c3, lvl.cannonballs->list_start);
   EXPECT_EQ(400 + 800 + 1200, env->score) << "hit rates 100, 200, 300 % after one shot";
   EXPECT_EQ(150, count(lvl.debris));
}

/* A crowd of snowballs and cannonballs against a plain walk over every pair in list
   order: the same bursts, the same contact points, the same survivors. */
TEST_F(Level, CannonballPassMatchesAWalkOverEveryPair)
{
   srand(5);
   for (int round = 0; round < 20; round++) {
      restart();
      env->level = 10;
      env->busted = 0;
      env->shots = 1;
      std::vector<std::pair<int, int>> snow, balls;
      for (int i = 0; i < 60; i++) {
         snow.push_back({200 + rand() % 200, 100 + rand() % 200});
         put_snowball(snow.back().first, snow.back().second);
      }
      for (int i = 0; i < 40; i++) {
         balls.push_back({180 + rand() % 240, 80 + rand() % 240});
         put_cannonball(balls.back().first, balls.back().second);
      }

      std::vector<int> snow_alive(snow.size(), 1), ball_alive(balls.size(), 1);
      std::vector<std::pair<int, int>> contacts;
      for (size_t c = 0; c < balls.size(); c++)
         for (size_t s = 0; s < snow.size(); s++) {
            int at[2];
            if (snow_alive[s] && check_pmask_collision_position(lvl.cannonball_mask, lvl.snowball_mask,
                                                                balls[c].first + 4, balls[c].second + 4,
                                                                snow[s].first, snow[s].second, at)) {
               snow_alive[s] = 0;
               ball_alive[c] = 0;
               contacts.push_back({at[0] - 12, at[1] - 12});
            }
         }

      logic();
      ASSERT_EQ((int)contacts.size(), env->busted) << "round " << round;
      std::vector<std::pair<int, int>> chunks, snow_left, balls_left, expected_snow, expected_balls;
      for (PARTICLE *d = lvl.debris->list_start; d; d = d->next)
         chunks.push_back({(int)d->x, (int)d->y});
      for (size_t i = 0; i < contacts.size() * 50; i += 50)
         EXPECT_EQ(contacts[i / 50], chunks[i]) << "round " << round << ", burst " << i / 50;
      for (PARTICLE *p = lvl.snowballs->list_start; p; p = p->next)
         snow_left.push_back({(int)p->x, (int)p->y});
      for (PARTICLE *p = lvl.cannonballs->list_start; p; p = p->next)
         balls_left.push_back({(int)p->x, (int)p->y});
      for (size_t s = 0; s < snow.size(); s++)
         if (snow_alive[s])
            expected_snow.push_back(snow[s]);
      for (size_t c = 0; c < balls.size(); c++)
         if (ball_alive[c])
            expected_balls.push_back(balls[c]);
      EXPECT_EQ(expected_snow, snow_left) << "round " << round;
      EXPECT_EQ(expected_balls, balls_left) << "round " << round;
   }
}

TEST_F(Level, CannonballsBeyondAnEdgeGo)
{
   struct Case {
      double x, y;
      int stays;
   };
   const Case cases[] = {{800, 300, 1}, {800.01, 300, 0}, {0, 300, 1}, {-0.01, 300, 0},
                         {400, 600, 1}, {400, 600.01, 0}, {400, 0, 1}, {400, -0.01, 0}};
   for (const Case &c : cases)
      put_cannonball(c.x, c.y);
   logic();
   std::vector<std::pair<double, double>> left;
   for (PARTICLE *p = lvl.cannonballs->list_start; p; p = p->next)
      left.push_back({p->x, p->y});
   EXPECT_EQ((std::vector<std::pair<double, double>>{{800, 300}, {0, 300}, {400, 600}, {400, 0}}), left);
}

TEST_F(Level, SnowballsCostALifeBelowTheLineOrOnSanta)
{
   struct Case {
      int facing;
      double x, y;
      int damage;
      const char *why;
   };
   const Case cases[] = {
      {0, 100, 477, 1, "lower edge 489 is below the line, beside the workshop"},
      {0, 100, 476, 0, "lower edge exactly on the line"},
      {0, 400, 460, 1, "on Santa's body, above the line"},
      {0, 300, 460, 0, "beside Santa"},
      {0, 370, 437, 1, "touching the cannon that Santa holds on his left"},
      {1, 370, 437, 0, "Santa turned right: the cannon is on the other side"},
      {1, 431, 437, 1, "the cannon, turned right"},
      {0, 431, 437, 0, "nothing of Santa's on his right at that height"},
   };
   for (const Case &c : cases) {
      lvl.facing = c.facing;
      env->life = 100;
      put_snowball(c.x, c.y);
      ASSERT_EQ(SNOWATTAK_GOES_ON, logic()) << c.why;
      EXPECT_EQ(100 - c.damage, env->life) << c.why;
      EXPECT_EQ(1 - c.damage, count(lvl.snowballs)) << c.why;
      EXPECT_EQ(50 * c.damage, count(lvl.debris)) << c.why;
      EXPECT_EQ((size_t)c.damage, played.size()) << c.why;
      if (c.damage) {
         EXPECT_EQ(lvl.busted_sample, played[0]);
         const PARTICLE *d = lvl.debris->list_start;
         EXPECT_EQ(c.x, d->x) << "snow thrown up from the snowball, 6 pixels lower";
         EXPECT_EQ(c.y + 6, d->y);
         EXPECT_LT(d->vy, 0);
      }
      restart();
      played.clear();
   }
}

TEST_F(Level, LifeBelowZeroLosesTheLevel)
{
   env->life = 1;
   put_snowball(100, 480);
   EXPECT_EQ(SNOWATTAK_GOES_ON, logic()) << "life 0: the level goes on";
   EXPECT_EQ(0, env->life);
   put_snowball(100, 480);
   put_snowball(700, 480);
   EXPECT_EQ(SNOWATTAK_OVER, logic());
   EXPECT_EQ(-1, env->life) << "the first damage loses, the second is not taken";
   EXPECT_EQ(50, count(lvl.debris));

   restart();
   env->life = 0;
   put_ice(400, 440);
   EXPECT_EQ(SNOWATTAK_OVER, logic()) << "an ice block on Santa loses too";
   EXPECT_EQ(-1, env->life);
}

TEST_F(Level, SnowballsBounceOffTheSideEdges)
{
   struct Case {
      double x, vx;
      double min_vx, max_vx;
   };
   const Case cases[] = {
      {11.9, -5, 20, 39},   // left of half a snowball's width: pushed right
      {12, -5, -5, -5},     // on the line: left alone
      {789, 5, -39, -20},   // beyond W - 12: pushed left
      {788.9, 5, 5, 5},     // 788 is not beyond
      {-30, 15, 20, 39},    // far out: pushed back every step
   };
   for (const Case &c : cases)
      put(lvl.snowballs, lvl.snowball_sprite, c.x, 100, c.vx, 0);
   logic();
   const PARTICLE *s = lvl.snowballs->list_start;
   for (const Case &c : cases) {
      ASSERT_NE(nullptr, s);
      EXPECT_GE(s->vx, c.min_vx) << "x " << c.x;
      EXPECT_LE(s->vx, c.max_vx) << "x " << c.x;
      EXPECT_EQ(0.0, s->vy) << "only vx changes";
      s = s->next;
   }
   EXPECT_EQ(100, env->life);
}

TEST_F(Level, IceShattersSilentlyOnTheLineOrHurtsSanta)
{
   // lower edge 489 below the line: blue sparks, no sound, no damage
   put_ice(100, 476);
   logic();
   EXPECT_EQ(0, count(lvl.ice_blocks));
   EXPECT_EQ(100, env->life);
   EXPECT_TRUE(played.empty());
   ASSERT_EQ(70, count(lvl.debris));
   for (PARTICLE *d = lvl.debris->list_start; d; d = d->next) {
      EXPECT_EQ(nullptr, d->sprite);
      EXPECT_EQ(100.0, d->x);
      EXPECT_EQ(476.0, d->y);
      EXPECT_EQ(0, getr(d->color));
      EXPECT_EQ(0, getg(d->color));
      EXPECT_GE(getb(d->color), 200);
      /* the base speed points from (100, 476) to the workshop's centre on its top edge
         (400, 488): 12 * 50 / 300 = 2, give or take 10 */
      EXPECT_GE(d->vy, -7);
      EXPECT_LE(d->vy, 12);
   }

   // on the line exactly: the block stays and falls on
   put_ice(100, 475);
   logic();
   EXPECT_EQ(1, count(lvl.ice_blocks));
   free_particle_system(&lvl.ice_blocks);
   init_particle_system(&lvl.ice_blocks, 100, 0, -100, 0);
   free_particle_system(&lvl.debris);
   init_particle_system(&lvl.debris, 2000, 0, 0, 0);

   // on Santa's head: one life, the burst sound, red sparks that fly up
   put_ice(400, 430);
   logic();
   EXPECT_EQ(0, count(lvl.ice_blocks));
   EXPECT_EQ(99, env->life);
   EXPECT_EQ((std::vector<const SAMPLE *>{lvl.busted_sample}), played);
   ASSERT_EQ(70, count(lvl.debris));
   for (PARTICLE *d = lvl.debris->list_start; d; d = d->next) {
      EXPECT_EQ(400.0, d->x);
      EXPECT_EQ(456.0, d->y) << "a block's height below it";
      EXPECT_GE(getr(d->color), 200);
      EXPECT_EQ(0, getb(d->color));
      EXPECT_GT(d->vx, -11);
      EXPECT_LE(d->vx, 10);
      EXPECT_GT(d->vy, -120);
      EXPECT_LE(d->vy, -60);
      EXPECT_GT(d->ay, 0) << "pulled down again";
      EXPECT_GE(d->life, 1500);
      EXPECT_LT(d->life, 3000);
   }

   // just above Santa's head: not touching yet
   put_ice(400, 400);
   logic();
   EXPECT_EQ(1, count(lvl.ice_blocks));
   EXPECT_EQ(99, env->life);
}

/* Holding the left button from the first step on, at 10 ms a logic step. */
TEST_F(Level, HeldButtonFiresAtTheLevelsCadence)
{
   struct Case {
      int level, every;
   };
   const Case cases[] = {{1, 73}, {5, 41}, {9, 9}, {10, 4}};
   for (const Case &c : cases) {
      env->level = c.level;
      env->shots = 0;
      restart();
      mouse_b = 1;
      std::vector<int> firing;
      for (int step = 1; step <= 2 * c.every + 1; step++) {
         const int before = env->shots;
         pass(10000);
         if (env->shots > before)
            firing.push_back(step);
      }
      EXPECT_EQ((std::vector<int>{1, 1 + c.every, 1 + 2 * c.every}), firing) << "level " << c.level;
   }
}

TEST_F(Level, ReleasingEveryButtonEndsTheCooldown)
{
   struct Case {
      int between; // mouse_b during the second step
      int fires_at_third;
   };
   const Case cases[] = {{0, 1}, {2, 0}, {1, 0}};
   for (const Case &c : cases) {
      lvl.fire_cooldown = 0;
      env->shots = 0;
      mouse_b = 1;
      pass(10000);
      mouse_b = c.between;
      pass(10000);
      mouse_b = 1;
      pass(10000);
      EXPECT_EQ(1 + c.fires_at_third, env->shots) << "mouse_b " << c.between << " between";
   }
}

TEST_F(Level, AimFollowsThePointerAndNeverGoesFlat)
{
   /* the aiming point is (400, 431): Santa's right edge less 20, on his top edge */
   struct Case {
      int mx, my;
      double vx, vy; // 0: +2 or -2 at random
   };
   const Case cases[] = {
      {405, 424, 5, -7}, {700, 100, 300, -331}, {401, 430, 2, -2},
      {399, 432, -2, 2}, {402, 429, 2, -2},     {400, 431, 0, 0}, {401, 431, 2, 0},
   };
   for (const Case &c : cases) {
      lvl.fire_cooldown = 0;
      mouse_x = c.mx;
      mouse_y = c.my;
      mouse_b = 1;
      logic();
      const PARTICLE *b = lvl.cannonballs->list_end;
      ASSERT_NE(nullptr, b);
      EXPECT_EQ(390.0, b->x) << "10 pixels left of Santa's centre";
      EXPECT_EQ(431.0, b->y);
      if (c.vx != 0) {
         EXPECT_EQ(c.vx, b->vx) << c.mx;
      } else {
         EXPECT_TRUE(b->vx == 2 || b->vx == -2) << b->vx;
      }
      if (c.vy != 0) {
         EXPECT_EQ(c.vy, b->vy) << c.my;
      } else {
         EXPECT_TRUE(b->vy == 2 || b->vy == -2) << b->vy;
      }
      EXPECT_EQ(b->vx / 2, b->ax);
      EXPECT_EQ(b->vy / 2, b->ay);
      EXPECT_EQ(lvl.cannonball_sprite, b->sprite);
      EXPECT_EQ(10000, b->life);
   }
   EXPECT_EQ(7, env->shots);
   EXPECT_EQ(7u, played.size());
   EXPECT_EQ(lvl.shoot_sample, played[0]);

   // Santa moved right by 100 and facing right: everything moves with him
   env->santa_x = 100;
   lvl.facing = 1;
   lvl.fire_cooldown = 0;
   mouse_x = 510;
   mouse_y = 331;
   logic();
   const PARTICLE *b = lvl.cannonballs->list_end;
   EXPECT_EQ(490.0, b->x);
   EXPECT_EQ(10.0, b->vx);
   EXPECT_EQ(-100.0, b->vy);
   EXPECT_EQ(720000, lvl.fire_cooldown) << "(10 - 1) * 80 ms at level 1";
}

TEST_F(Level, LevelTenFiresThreeCannonballsAsOneShot)
{
   env->level = 10;
   mouse_x = 460; // dx 60, dy -300
   mouse_y = 131;
   mouse_b = 1;
   logic();
   EXPECT_EQ(1, env->shots);
   EXPECT_EQ(30000, lvl.fire_cooldown);
   ASSERT_EQ(3, count(lvl.cannonballs));
   const PARTICLE *b = lvl.cannonballs->list_start;
   const double xs[3] = {390, 430, 350}, axs[3] = {30, 20, 20}, ays[3] = {-150, -100, -100};
   for (int i = 0; i < 3; i++, b = b->next) {
      EXPECT_EQ(xs[i], b->x);
      EXPECT_EQ(431.0, b->y);
      EXPECT_EQ(60.0, b->vx);
      EXPECT_EQ(-300.0, b->vy);
      EXPECT_EQ(axs[i], b->ax) << "the side balls speed up by dx / (35 / 10)";
      EXPECT_EQ(ays[i], b->ay);
   }
}

TEST_F(Level, ArrowsMoveSantaWithinTheScreen)
{
   struct Case {
      int left, right, x_before, facing_before, x_after, facing_after;
   };
   const Case cases[] = {
      {1, 0, 0, 1, -10, 0},       {0, 1, 0, 0, 10, 1},       {1, 0, -400, 1, -400, 1},
      {0, 1, 400, 0, 400, 0},     {1, 1, 0, 0, 0, 1},        {1, 1, -400, 0, -390, 1},
      {1, 0, -390, 1, -400, 0},
   };
   for (const Case &c : cases) {
      key[KEY_LEFT] = c.left;
      key[KEY_RIGHT] = c.right;
      env->santa_x = c.x_before;
      lvl.facing = c.facing_before;
      logic();
      EXPECT_EQ(c.x_after, env->santa_x) << c.left << c.right << " from " << c.x_before;
      EXPECT_EQ(c.facing_after, lvl.facing) << c.left << c.right << " from " << c.x_before;
   }
}

TEST_F(Level, SAndTJumpToLevelTenOnceBothAreUp)
{
   env->level = 3;
   env->shots = 4;
   env->busted = 2;
   lvl.banner_countdown = 1234;
   key[KEY_S] = 1;
   key[KEY_T] = 1;
   std::thread player([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      key[KEY_S] = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      key[KEY_T] = 0;
   });
   EXPECT_EQ(0, env->jumped);
   logic();
   const int t_held_after = key[KEY_T];
   player.join();
   EXPECT_EQ(0, t_held_after) << "the step waits until neither key is held";
   EXPECT_EQ(10, env->level);
   EXPECT_EQ(1, env->jumped) << "a game that jumped enters no high score";
   EXPECT_EQ(4, env->shots);
   EXPECT_EQ(2, env->busted);
   EXPECT_EQ(1234.0, lvl.banner_countdown);

   key[KEY_S] = 1; // one key alone does nothing
   env->level = 3;
   logic();
   EXPECT_EQ(3, env->level);
}

/* A logic step adds exactly one snowflake, so the flakes count the logic steps. */
TEST_F(Level, ALongPassRunsOneStepAndDropsTheRest)
{
   struct Case {
      int elapsed, steps, countdown_after;
   };
   const Case cases[] = {
      {30000, 1, 10000}, // three periods late: one step, the next a full period away
      {9999, 0, 1},
      {1, 1, 10000},
      {10000, 1, 10000},
      {15000, 1, 5000},
      {4999, 0, 1},
   };
   env->logic_countdown = 0;
   for (const Case &c : cases) {
      const int before = count(lvl.flakes);
      pass(c.elapsed);
      EXPECT_EQ(c.steps, count(lvl.flakes) - before) << c.elapsed;
      EXPECT_EQ(c.countdown_after, env->logic_countdown) << c.elapsed;
      EXPECT_EQ(c.elapsed, env->elapsed_usec);
   }
}

TEST_F(Level, RestsOnlyAfterALogicThenDrawingCycle)
{
   struct Case {
      int logic_rate, draw_rate, cpu_mode;
      std::vector<int> rests_after; // total rests after each pass of 10 ms
   };
   const Case cases[] = {
      {10000, 30000, 10, {1, 1, 2, 2, 2, 3}}, // logic every pass, drawing every third
      {40000, 10000, 0, {1, 1, 1, 2, 2, 2}},  // drawings with no logic step since do not rest
      {10000, 10000, -1, {0, 0, 0, 0, 0, 0}}, // CPU_USE_FULL never rests
      {10000, 10000, CPU_MODE_IDLE, {0, 0, 0, 0, 0, 0}}, // CPU_USE_IDLE sleeps on the counter instead
   };
   for (const Case &c : cases) {
      env->logic_rate = c.logic_rate;
      env->draw_rate = c.draw_rate;
      env->cpu_mode = c.cpu_mode;
      env->logic_countdown = 0;
      env->draw_countdown = 0;
      env->rest_state = 0;
      rests.clear();
      std::vector<int> totals;
      for (size_t i = 0; i < c.rests_after.size(); i++) {
         pass(10000);
         totals.push_back((int)rests.size());
      }
      EXPECT_EQ(c.rests_after, totals) << "cpu_mode " << c.cpu_mode;
      for (unsigned r : rests)
         EXPECT_EQ((unsigned)c.cpu_mode, r);
      if (c.cpu_mode == -1) {
         EXPECT_EQ(2, env->rest_state) << "it stays at 2 once reached";
      }
   }
}

TEST_F(Level, EscapeOrTheQuitFlagEndTheLevelAfterThePass)
{
   struct Case {
      int esc, quit, outcome;
   };
   const Case cases[] = {{0, 0, SNOWATTAK_GOES_ON}, {1, 0, SNOWATTAK_OVER}, {0, 1, SNOWATTAK_OVER}};
   for (const Case &c : cases) {
      key[KEY_ESC] = c.esc;
      done = c.quit;
      const int before = count(lvl.flakes);
      EXPECT_EQ(c.outcome, pass(10000));
      EXPECT_EQ(1, count(lvl.flakes) - before) << "the pass ran its logic step first";
      EXPECT_EQ(c.quit, done) << "the flag is only read";
   }
}

TEST_F(Level, BannerCountdownStopsOnceItRunsOut)
{
   const struct {
      int elapsed;
      double after;
   } passes[] = {{3000000, 2000000}, {2500000, -500000}, {1000000, -500000}};
   lvl.banner_countdown = 5000000;
   for (const auto &p : passes) {
      pass(p.elapsed);
      EXPECT_EQ(p.after, lvl.banner_countdown);
   }
}

TEST_F(Level, IdleSleepsExactlyUntilTheNearestStep)
{
   struct Case {
      int logic, draw;   /* countdowns after the pass */
      int64_t carry;     /* fraction of a microsecond the clock carries, ticks x 1e6 */
      int64_t deadline;  /* ticks after the pass's clock reading */
      const char *why;
   };
   const Case cases[] = {
      {10000, 20000, 0, 100000, "the logic step is nearer"},
      {7000, 3000, 0, 30000, "the drawing step is nearer"},
      {1, 1, 0, 10, "both due a microsecond away"},
      {5000, 9000, 4000000, 49996, "0.4 us already counted"},
      {5000, 9000, 4500000, 49996, "0.45 us counted: the next whole tick"},
      {5000, 9000, 9999999, 49991, "just under a microsecond counted"},
   };
   env->cpu_mode = CPU_MODE_IDLE;
   for (const Case &c : cases) {
      env->logic_countdown = c.logic + 1;
      env->draw_countdown = c.draw + 1;
      lvl.clock_carry = c.carry;
      const int64_t reading = env->timer.previous_count;
      pass(1);
      ASSERT_EQ(c.logic, env->logic_countdown) << c.why << ": no step ran";
      EXPECT_EQ(reading + c.deadline, last_counter_sleep_deadline()) << c.why;
      EXPECT_EQ(reading + c.deadline, hires_counter_now()) << c.why << ": the virtual clock slept to it";

      /* the clock's reading at the deadline makes the nearer countdown run out, a tick
         earlier it does not */
      const HI_TIMER timer = env->timer;
      advance_virtual_counter(-1);
      EXPECT_EQ(std::min(c.logic, c.draw) - 1, read_snowattak_clock(&lvl, env)) << c.why;
      env->timer = timer;
      lvl.clock_carry = c.carry;
      advance_virtual_counter(1);
      EXPECT_EQ(std::min(c.logic, c.draw), read_snowattak_clock(&lvl, env)) << c.why;
   }

   // a pass that runs the logic step sleeps until the next one
   env->logic_countdown = 0;
   env->draw_countdown = 15000;
   const int64_t reading = env->timer.previous_count;
   pass(0);
   EXPECT_EQ(reading + 100000, last_counter_sleep_deadline());
}

/* A minute of play on the virtual clock in the idle mode: every pass costs a random 0 to
   2 ms and every sleep wakes a random 0 to 0.3 ms late, as a loaded system would. */
struct Schedule {
   int64_t first = -1; /* tick of the first step */
   int64_t worst_late = 0;
   int steps = 0;
   void ran(int64_t tick, int64_t period_ticks)
   {
      if (first < 0)
         first = tick;
      worst_late = std::max(worst_late, tick - (first + steps * period_ticks));
      steps++;
   }
};

TEST_F(Level, IdleKeepsEveryStepWithinAMillisecondOverAMinute)
{
   FRAME_STATS stats;
   init_frame_stats(&stats, NULL);
   env->stats = &stats;
   env->cpu_mode = CPU_MODE_IDLE;
   env->logic_countdown = 0;
   env->draw_countdown = 0;
   Schedule logic, drawing;
   int dropped = 0;
   srand(5);
   const int64_t end = hires_counter_now() + 60 * 10000000LL;
   while (hires_counter_now() < end) {
      set_virtual_oversleep(rand() % 3001);
      const int usec = read_snowattak_clock(&lvl, env);
      const int64_t tick = env->timer.previous_count;
      advance_virtual_counter(rand() % 20001);
      const int logic_before = stats.logic, frames_before = stats.frames;
      ASSERT_EQ(SNOWATTAK_GOES_ON, pass(usec));
      if (stats.logic != logic_before)
         logic.ran(tick, 100000);
      if (stats.frames != frames_before)
         drawing.ran(tick, 200000);
      dropped += stats.dropped;
      stats.dropped = 0;
   }
   set_virtual_oversleep(0);
   env->stats = NULL;
   EXPECT_NEAR(6000, logic.steps, 1) << "100 logic steps a second";
   EXPECT_NEAR(3000, drawing.steps, 1) << "50 drawing steps a second";
   EXPECT_EQ(0, dropped);
   EXPECT_LE(logic.worst_late, 10000) << "no logic step more than a millisecond late";
   EXPECT_LE(drawing.worst_late, 10000) << "no drawing step more than a millisecond late";
}

TEST_F(Level, AStallDropsTheMissedLogicStepsInEveryMode)
{
   struct Case {
      int cpu_mode;
      const char *why;
   };
   const Case cases[] = {{CPU_MODE_FULL, "never resting"}, {10, "resting 10 ms"}, {CPU_MODE_IDLE, "sleeping"}};
   for (const Case &c : cases) {
      FRAME_STATS stats;
      init_frame_stats(&stats, NULL);
      env->stats = &stats;
      env->cpu_mode = c.cpu_mode;
      env->logic_countdown = 0;
      env->draw_countdown = 0;
      pass(0);
      /* 55 ms later: the steps due at 10, 20, 30, 40 and 50 ms are one late step and four
         dropped, and the next one is a whole period away */
      EXPECT_EQ(SNOWATTAK_GOES_ON, pass(55000));
      EXPECT_EQ(2, stats.logic) << c.why;
      EXPECT_EQ(4, stats.dropped) << c.why;
      EXPECT_EQ(2, stats.frames) << c.why;
      EXPECT_EQ(10000, env->logic_countdown) << c.why;
      EXPECT_EQ(20000, env->draw_countdown) << c.why;
      env->stats = NULL;
   }
}

/* proceed_snowattak through its hook: three passes, the window closed in the third. */
int hooked_passes = 0;
int *hooked_done = NULL;
void close_in_third_pass(SNOWATTAK *, GAME_ENV *)
{
   advance_virtual_counter_usec(10000);
   if (++hooked_passes == 3)
      *hooked_done = 1;
}

TEST_F(Level, ProceedRunsPassesOnTheLevelClockUntilTheLevelEnds)
{
   deinit_snowattak(&lvl);
   hooked_passes = 0;
   hooked_done = &done;
   snowattak_pass_hook = close_in_third_pass;
   EXPECT_EQ(1, proceed_snowattak(&env, &done));
   snowattak_pass_hook = NULL;
   EXPECT_EQ(3, hooked_passes);
   EXPECT_EQ(10000, env->elapsed_usec) << "each pass reads the clock once";
   init_snowattak(&lvl, env);
}

/* A pass of 0.3 microseconds: every reading of the timer alone gives 0. */
struct FastLoop {
   int passes = 0, limit = 0;
   long usec_seen = 0;
   int logic_steps = -1;
   int *done = NULL;
} fast;

void spin_fast(SNOWATTAK *level, GAME_ENV *env)
{
   if (fast.passes > 0)
      fast.usec_seen += env->elapsed_usec;
   if (fast.passes == fast.limit) {
      fast.logic_steps = level->flakes->particle_count;
      *fast.done = 1;
      return;
   }
   fast.passes++;
   advance_virtual_counter(3);
}

TEST_F(Level, AFastLoopLosesNoTime)
{
   deinit_snowattak(&lvl);
   fast = FastLoop();
   fast.limit = 99999; /* 299997 ticks of 0.1 us */
   fast.done = &done;
   env->logic_countdown = 0;
   snowattak_pass_hook = spin_fast;
   proceed_snowattak(&env, &done);
   snowattak_pass_hook = NULL;
   EXPECT_EQ(29999, fast.usec_seen);
   EXPECT_EQ(3, fast.logic_steps) << "steps at 0, 10 and 20 ms";
   init_snowattak(&lvl, env);
}

} // namespace
