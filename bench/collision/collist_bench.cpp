/* One frame of a broad phase: refresh every box, then report every pair of boxes that
   overlap by more than an edge. N boxes of 8 to 24 pixels move up to one pixel a frame
   in a square sized for about three overlaps per box (1.5 pairs per box). The
   collision list runs against a brute-force baseline, a plain one-axis sort-and-sweep,
   Box2D's broad phase with its pair list, and Bullet's btDbvtBroadphase and
   btAxisSweep3. Every frame each must report exactly the pairs of an independent
   reference (count and an order-free checksum of the pairs), or the run fails.

   Figures: "ns_per_box" is the frame time over N. The frame is timed in the thread's
   CPU time, so that other work on a shared machine does not count. Build in Release. */
#include "collision/collist.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <map>
#include <math.h>
#include <memory>
#include <random>
#include <stdint.h>
#include <utility>
#include <time.h>
#include <vector>

/* A moving box. Coordinates stay on a 1/256 pixel grid below 2^13, so every sum of
   two of them is exact in float and all contenders can compare edges exactly. */
struct Body {
   float x, y, w, h;
   float vx, vy;
};

struct World {
   std::vector<Body> bodies;
   float side;
   long frame;
};

static World make_world(int n)
{
   World world;
   /* E[(w1 + w2)(h1 + h2)] = 32 * 32: a box meets (n - 1) * 1024 / side^2 others */
   world.side = floorf(sqrtf((float)n * 1024.0f / 3.0f));
   world.frame = 0;
   std::mt19937 rng(12345u + (unsigned)n);
   std::uniform_int_distribution<int> size(8, 24), step(-256, 256);
   world.bodies.resize(n);
   for (Body &b : world.bodies) {
      b.w = (float)size(rng);
      b.h = (float)size(rng);
      std::uniform_int_distribution<int> px(0, (int)(world.side - b.w) * 256);
      std::uniform_int_distribution<int> py(0, (int)(world.side - b.h) * 256);
      b.x = (float)px(rng) / 256.0f;
      b.y = (float)py(rng) / 256.0f;
      b.vx = (float)step(rng) / 256.0f;
      b.vy = (float)step(rng) / 256.0f;
   }
   return world;
}

static void bounce(float *pos, float *v, float size, float side)
{
   *pos += *v;
   if (*pos < 0) {
      *pos = -*pos;
      *v = -*v;
   } else if (*pos + size > side) {
      *pos = 2 * (side - size) - *pos;
      *v = -*v;
   }
}

static void step_world(World *world)
{
   for (Body &b : world->bodies) {
      bounce(&b.x, &b.vx, b.w, world->side);
      bounce(&b.y, &b.vy, b.h, world->side);
   }
   world->frame++;
}

static inline bool overlap(const Body &a, const Body &b)
{
   return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

/* What a contender reports for a frame: the number of pairs and a checksum that does
   not depend on the order of the pairs or of the two boxes in a pair. */
struct Pairs {
   long count;
   uint64_t checksum;
   inline void add(uint32_t a, uint32_t b)
   {
      uint64_t key = a < b ? ((uint64_t)a << 32 | b) : ((uint64_t)b << 32 | a);
      key *= 0x9e3779b97f4a7c15ull;
      key ^= key >> 29;
      checksum += key;
      count++;
   }
};

/* The reference: a fresh sort by left edge and a sweep, independent of any state kept
   between frames. Cached by box count and frame. */
static Pairs reference_pairs(const World &world)
{
   static std::map<std::pair<size_t, long>, Pairs> cache;
   auto key = std::make_pair(world.bodies.size(), world.frame);
   auto found = cache.find(key);
   if (found != cache.end())
      return found->second;
   const std::vector<Body> &bodies = world.bodies;
   std::vector<uint32_t> order(bodies.size());
   for (uint32_t i = 0; i < order.size(); i++)
      order[i] = i;
   std::sort(order.begin(), order.end(),
             [&](uint32_t a, uint32_t b) { return bodies[a].x < bodies[b].x; });
   Pairs pairs = {0, 0};
   for (size_t i = 0; i < order.size(); i++) {
      const Body &a = bodies[order[i]];
      for (size_t j = i + 1; j < order.size() && bodies[order[j]].x < a.x + a.w; j++) {
         if (overlap(a, bodies[order[j]]))
            pairs.add(order[i], order[j]);
      }
   }
   cache[key] = pairs;
   return pairs;
}

/* ---- the contenders: init once, then frame() refreshes and reports ---- */

struct CollistContender {
   COLLIST *list = nullptr;
   static const Body *base;

   static void update(COLLIST_ITEM *item)
   {
      const Body *b = (const Body *)item->data;
      item->x = b->x;
      item->y = b->y;
      item->w = b->w;
      item->h = b->h;
   }
   static int take(int n, COLLIST_PAIRS *block)
   {
      Pairs *pairs = (Pairs *)block->user;
      for (int i = 0; i < n; i++)
         pairs->add((uint32_t)((const Body *)block->pairs[i][0] - base),
                    (uint32_t)((const Body *)block->pairs[i][1] - base));
      return 0;
   }
   void init(World &world)
   {
      list = create_collist(update);
      for (Body &b : world.bodies)
         add_to_collist(list, &b);
      base = world.bodies.data();
      update_collist(list);
   }
   Pairs frame(World &)
   {
      Pairs pairs = {0, 0};
      int found = do_collist_collisions(list, take, (intptr_t)&pairs);
      if (found != pairs.count)
         pairs.count = -1;
      return pairs;
   }
   ~CollistContender() { destroy_collist(list); }
};
const Body *CollistContender::base;

struct BruteForceContender {
   std::vector<Body> boxes;
   void init(World &) {}
   Pairs frame(World &world)
   {
      boxes = world.bodies;
      Pairs pairs = {0, 0};
      size_t n = boxes.size();
      for (size_t i = 0; i < n; i++) {
         const Body a = boxes[i];
         for (size_t j = i + 1; j < n; j++) {
            if (overlap(a, boxes[j]))
               pairs.add((uint32_t)i, (uint32_t)j);
         }
      }
      return pairs;
   }
};

/* Sort-and-sweep along x, keeping last frame's order so that the insertion sort has
   little to do. */
struct SortSweepContender {
   struct Entry {
      float x0, x1, y0, y1;
      uint32_t id;
   };
   std::vector<Entry> entries;
   void init(World &world)
   {
      for (uint32_t i = 0; i < world.bodies.size(); i++)
         entries.push_back({0, 0, 0, 0, i});
   }
   Pairs frame(World &world)
   {
      const Body *bodies = world.bodies.data();
      for (Entry &e : entries) {
         const Body &b = bodies[e.id];
         e.x0 = b.x;
         e.x1 = b.x + b.w;
         e.y0 = b.y;
         e.y1 = b.y + b.h;
      }
      size_t n = entries.size();
      for (size_t i = 1; i < n; i++) {
         Entry moving = entries[i];
         size_t j = i;
         while (j > 0 && entries[j - 1].x0 > moving.x0) {
            entries[j] = entries[j - 1];
            j--;
         }
         entries[j] = moving;
      }
      Pairs pairs = {0, 0};
      for (size_t i = 0; i < n; i++) {
         const Entry a = entries[i];
         for (size_t j = i + 1; j < n && entries[j].x0 < a.x1; j++) {
            const Entry &b = entries[j];
            if (a.y0 < b.y1 && b.y0 < a.y1)
               pairs.add(a.id, b.id);
         }
      }
      return pairs;
   }
};

/* Box2D works in metres and fattens every box by 0.1 of its units. At 1/32 of a unit per
   pixel, a usual scale for a pixel game, that is 3.2 pixels; of the scales 1 and 1/16 to
   1/128 it ran fastest here. Powers of two keep the scaled edges exact. */
static const float BOX2D_UNITS_PER_PIXEL = 1.0f / 32.0f;

/* Box2D's broad phase with the pair list that its contact manager keeps: new pairs from
   UpdatePairs, once each, dropped when the fat boxes part; the list is then filtered
   against the real boxes. */
struct Box2DContender {
   b2BroadPhase broadphase;
   std::vector<int32> proxy;
   std::vector<b2Vec2> centre;
   struct Pair {
      int32 a, b;
   };
   std::vector<Pair> pairs_kept;
   std::vector<std::vector<int32>> partners;

   static b2AABB aabb_of(const Body &b)
   {
      b2AABB box;
      box.lowerBound.Set(b.x * BOX2D_UNITS_PER_PIXEL, b.y * BOX2D_UNITS_PER_PIXEL);
      box.upperBound.Set((b.x + b.w) * BOX2D_UNITS_PER_PIXEL,
                         (b.y + b.h) * BOX2D_UNITS_PER_PIXEL);
      return box;
   }
   /* called by UpdatePairs with the user data of both proxies: our body indices */
   void AddPair(void *user_a, void *user_b)
   {
      int32 a = (int32)(intptr_t)user_a, b = (int32)(intptr_t)user_b;
      const std::vector<int32> &shorter =
          partners[a].size() < partners[b].size() ? partners[a] : partners[b];
      int32 other = &shorter == &partners[a] ? b : a;
      if (std::find(shorter.begin(), shorter.end(), other) != shorter.end())
         return;
      partners[a].push_back(b);
      partners[b].push_back(a);
      pairs_kept.push_back({a, b});
   }
   static void unlink(std::vector<int32> &list, int32 who)
   {
      auto it = std::find(list.begin(), list.end(), who);
      *it = list.back();
      list.pop_back();
   }
   void init(World &world)
   {
      size_t n = world.bodies.size();
      partners.resize(n);
      for (size_t i = 0; i < n; i++) {
         b2AABB box = aabb_of(world.bodies[i]);
         proxy.push_back(broadphase.CreateProxy(box, (void *)(intptr_t)i));
         centre.push_back(box.GetCenter());
      }
      broadphase.UpdatePairs(this);
   }
   Pairs frame(World &world)
   {
      const Body *bodies = world.bodies.data();
      for (size_t i = 0; i < proxy.size(); i++) {
         b2AABB box = aabb_of(bodies[i]);
         b2Vec2 c = box.GetCenter();
         broadphase.MoveProxy(proxy[i], box, c - centre[i]);
         centre[i] = c;
      }
      broadphase.UpdatePairs(this);
      Pairs pairs = {0, 0};
      for (size_t i = 0; i < pairs_kept.size();) {
         Pair p = pairs_kept[i];
         if (!broadphase.TestOverlap(proxy[p.a], proxy[p.b])) {
            unlink(partners[p.a], p.b);
            unlink(partners[p.b], p.a);
            pairs_kept[i] = pairs_kept.back();
            pairs_kept.pop_back();
            continue;
         }
         if (overlap(bodies[p.a], bodies[p.b]))
            pairs.add((uint32_t)p.a, (uint32_t)p.b);
         i++;
      }
      return pairs;
   }
};

/* Bullet's tree fattens by 0.05 units: 1/64 of a unit per pixel makes that the same 3.2
   pixels, and ran fastest of the scales tried. Boxes span 0..1 in z. */
static const float BULLET_UNITS_PER_PIXEL = 1.0f / 64.0f;

template <class BROADPHASE> struct BulletContender {
   std::unique_ptr<btDefaultCollisionConfiguration> config;
   std::unique_ptr<btCollisionDispatcher> dispatcher;
   std::unique_ptr<BROADPHASE> broadphase;
   std::vector<btBroadphaseProxy *> proxy;

   static void bounds_of(const Body &b, btVector3 *lo, btVector3 *hi)
   {
      lo->setValue(b.x * BULLET_UNITS_PER_PIXEL, b.y * BULLET_UNITS_PER_PIXEL, 0);
      hi->setValue((b.x + b.w) * BULLET_UNITS_PER_PIXEL, (b.y + b.h) * BULLET_UNITS_PER_PIXEL,
                   1);
   }
   void init(World &world);
   Pairs frame(World &world)
   {
      const Body *bodies = world.bodies.data();
      btVector3 lo, hi;
      for (size_t i = 0; i < proxy.size(); i++) {
         bounds_of(bodies[i], &lo, &hi);
         broadphase->setAabb(proxy[i], lo, hi, dispatcher.get());
      }
      broadphase->calculateOverlappingPairs(dispatcher.get());
      btBroadphasePairArray &found = broadphase->getOverlappingPairCache()->getOverlappingPairArray();
      Pairs pairs = {0, 0};
      for (int i = 0; i < found.size(); i++) {
         uint32_t a = (uint32_t)(intptr_t)found[i].m_pProxy0->m_clientObject;
         uint32_t b = (uint32_t)(intptr_t)found[i].m_pProxy1->m_clientObject;
         if (overlap(bodies[a], bodies[b]))
            pairs.add(a, b);
      }
      return pairs;
   }
   void add_proxies(World &world)
   {
      config.reset(new btDefaultCollisionConfiguration());
      dispatcher.reset(new btCollisionDispatcher(config.get()));
      btVector3 lo, hi;
      for (size_t i = 0; i < world.bodies.size(); i++) {
         bounds_of(world.bodies[i], &lo, &hi);
         proxy.push_back(broadphase->createProxy(lo, hi, BOX_SHAPE_PROXYTYPE, (void *)(intptr_t)i,
                                                 1, -1, dispatcher.get()));
      }
      broadphase->calculateOverlappingPairs(dispatcher.get());
   }
   ~BulletContender()
   {
      for (btBroadphaseProxy *p : proxy)
         broadphase->destroyProxy(p, dispatcher.get());
   }
};

typedef BulletContender<btDbvtBroadphase> DbvtContender;
template <> void DbvtContender::init(World &world)
{
   broadphase.reset(new btDbvtBroadphase());
   add_proxies(world);
}

/* btAxisSweep3 counts handles in 16 bits (fewer than 32767 boxes); the same sweep in 32
   bits serves larger worlds. */
struct AxisSweepContender {
   BulletContender<btAxisSweep3> narrow;
   BulletContender<bt32BitAxisSweep3> wide;
   bool use_wide = false;
   void init(World &world)
   {
      btVector3 lo(-1, -1, -1), hi(world.side * BULLET_UNITS_PER_PIXEL + 1,
                                   world.side * BULLET_UNITS_PER_PIXEL + 1, 2);
      use_wide = world.bodies.size() >= 32766;
      if (use_wide) {
         wide.broadphase.reset(
             new bt32BitAxisSweep3(lo, hi, (unsigned)world.bodies.size() + 1, nullptr, true));
         wide.add_proxies(world);
      } else {
         narrow.broadphase.reset(new btAxisSweep3(
             lo, hi, (unsigned short)(world.bodies.size() + 1), nullptr, true));
         narrow.add_proxies(world);
      }
   }
   Pairs frame(World &world) { return use_wide ? wide.frame(world) : narrow.frame(world); }
};

/* ---- the timed loop ---- */

static double thread_seconds(void)
{
   struct timespec now;
   clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
   return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

/* A contender with its own copy of the world. It lives for the whole program, so that
   every repetition continues the same motion in the steady state: the fattened boxes
   of a freshly built tree would spare the first frames their updates. */
template <class CONTENDER> struct Run {
   World world;
   CONTENDER contender;
};

static const int SETTLE_FRAMES = 60; /* more than a box needs to leave its fat box */

template <class CONTENDER> static void bm_frame(benchmark::State &state)
{
   static std::map<int, std::unique_ptr<Run<CONTENDER>>> runs;
   int n = (int)state.range(0);
   std::unique_ptr<Run<CONTENDER>> &run = runs[n];
   auto check = [&](const Pairs &got) {
      Pairs want = reference_pairs(run->world);
      if (got.count == want.count && got.checksum == want.checksum)
         return true;
      state.SkipWithError("pairs differ from the reference");
      return false;
   };
   if (!run) {
      run.reset(new Run<CONTENDER>);
      run->world = make_world(n);
      run->contender.init(run->world);
      for (int i = 0; i < SETTLE_FRAMES; i++) {
         step_world(&run->world);
         if (!check(run->contender.frame(run->world)))
            return;
      }
   }
   World &world = run->world;
   double seconds = 0;
   long frames = 0, pairs_seen = 0;
   for (auto _ : state) {
      step_world(&world);
      double start = thread_seconds();
      Pairs got = run->contender.frame(world);
      double elapsed = thread_seconds() - start;
      state.SetIterationTime(elapsed);
      seconds += elapsed;
      frames++;
      pairs_seen += got.count;
      if (!check(got))
         break;
   }
   if (frames > 0) {
      state.counters["ns_per_box"] = seconds * 1e9 / ((double)frames * n);
      state.counters["pairs_per_box"] = (double)pairs_seen / ((double)frames * n);
   }
}

#define FRAME_BENCHMARK(contender, name)                                                      \
   BENCHMARK_TEMPLATE(bm_frame, contender)                                                    \
       ->Name(name)                                                                           \
       ->UseManualTime()                                                                      \
       ->Unit(benchmark::kMicrosecond)                                                        \
       ->Repetitions(5)                                                                       \
       ->ReportAggregatesOnly(true)

FRAME_BENCHMARK(CollistContender, "collist")->Arg(1000)->Arg(10000)->Arg(50000);
FRAME_BENCHMARK(SortSweepContender, "sort_and_sweep")->Arg(1000)->Arg(10000)->Arg(50000);
FRAME_BENCHMARK(Box2DContender, "box2d_broadphase")->Arg(1000)->Arg(10000)->Arg(50000);
FRAME_BENCHMARK(DbvtContender, "bullet_dbvt")->Arg(1000)->Arg(10000)->Arg(50000);
FRAME_BENCHMARK(AxisSweepContender, "bullet_axis_sweep")->Arg(1000)->Arg(10000)->Arg(50000);
FRAME_BENCHMARK(BruteForceContender, "brute_force")->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
