/*
 * Checks a sweep-based collision list against a brute-force check of every pair, over random boxes
 * that move, die and get re-placed between passes. It then pins down single behaviours: edges that
 * only touch, overlaps of one float step, pair batches of 128, the stop answer, taking items out
 * inside and outside a pass, sort modes, growth, removal by pointer and running out of memory. The
 * list holds Obj addresses as item data, and update_obj copies each object's box into its item or
 * clears the data of a dead one. A pass hands its pairs to collect, which reads its Collector back
 * from the intptr_t user value.
 */
#include "collision/collist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <set>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <utility>
#include <vector>

#include <sys/resource.h>

/* A caller's object: the box the update callback copies into its item. */
struct Obj {
   // The box is compared in floats, and a box that shares only an edge with another does not
   // overlap it (see boxes_overlap).
   float x, y, w, h;
   int alive; /* 0: the update callback drops it */
};

// Update callback for lists of Obj. It refreshes the item's box from its object, or clears the
// item's data when the object has died, which the tests expect the list to treat as a request to
// drop the item.
static void update_obj(COLLIST_ITEM *item)
{
   // The data pointer is the Obj address that was given to add_to_collist.
   Obj *o = (Obj *)item->data;
   if (!o)
      return; /* taken out during a callback: stays null */
   if (!o->alive) {
      // The box is left stale here; only the null data matters for dropping.
      item->data = NULL;
      return;
   }
   item->x = o->x;
   item->y = o->y;
   item->w = o->w;
   item->h = o->h;
}

// A pair of data pointers; passed through ordered, it names a pair the same way whatever order the
// list delivers it in.
typedef std::pair<const void *, const void *> Pair;

// Puts the lower address first, so (0x20, 0x10) and (0x10, 0x20) become the same set key.
static Pair ordered(const void *a, const void *b)
{
   return (uintptr_t)a < (uintptr_t)b ? Pair(a, b) : Pair(b, a);
}

/* What a pass hands to its pair callback. */
struct Collector {
   // Every delivered pair in ordered form, with repeats kept so that a pair delivered twice shows
   // up.
   std::vector<Pair> pairs;
   // The n of each callback call, in order, so that batch sizes can be checked.
   std::vector<int> batches;
   int stop;              /* answer given to every batch */
   std::vector<std::pair<void *, void *>> raw; /* as delivered */
   COLLIST *mark_in; /* when set, an item ahead of the sweep is taken out at each batch */
   // Data pointers that collect took out; pairs touching them are not required to be found.
   std::set<const void *> marked;
};

// Pair callback: n pairs arrive in block->pairs, and block->user carries the Collector address
// that was passed to the pass as its intptr_t value. It returns the Collector's stop answer; the
// tests expect a nonzero answer to end the sweep, or the current strip, after this batch.
static int collect(int n, COLLIST_PAIRS *block)
{
   Collector *c = (Collector *)block->user;
   c->batches.push_back(n);
   for (int i = 0; i < n; i++) {
      c->pairs.push_back(ordered(block->pairs[i][0], block->pairs[i][1]));
      c->raw.push_back({block->pairs[i][0], block->pairs[i][1]});
   }
   if (c->mark_in) {
      /* the later item of the latest pair: the sweep will pass it again */
      const void *victim = block->pairs[n - 1][1];
      // The callback sees only data pointers, so the victim's slot is found by a linear scan of
      // the list.
      for (int i = 0; i < c->mark_in->count; i++) {
         if (c->mark_in->items[i].data == victim) {
            remove_from_collist_during_callback(&c->mark_in->items[i]);
            // At most one item is taken out per batch, and the set absorbs repeats of the same
            // pointer.
            c->marked.insert(victim);
            break;
         }
      }
   }
   return c->stop;
}

/* Boxes overlap when they share more than an edge. */
static int boxes_overlap(const Obj &a, const Obj &b)
{
   // Strict comparisons on both axes mean boxes that only touch give 0. Far edges are summed in
   // double so they are not rounded to float: with y 1 and height 1.00000012, the far edge is 2 +
   // 2^-23, which is above the other box's y of 2, while a float sum would give 2.0 and no
   // overlap.
   return (double)a.x < (double)b.x + b.w && (double)b.x < (double)a.x + a.w &&
          (double)a.y < (double)b.y + b.h && (double)b.y < (double)a.y + a.h;
}

// Reference answer: every pair i < j of live objects, keyed by the addresses of the vector
// elements. These are the same addresses list_of registered, so the vector must not be resized
// while its list exists.
static std::set<Pair> brute_force_pairs(const std::vector<Obj> &objs)
{
   std::set<Pair> pairs;
   for (size_t i = 0; i < objs.size(); i++) {
      for (size_t j = i + 1; j < objs.size(); j++) {
         if (objs[i].alive && objs[j].alive && boxes_overlap(objs[i], objs[j]))
            pairs.insert(ordered(&objs[i], &objs[j]));
      }
   }
   return pairs;
}

// rand() % 32768 keeps 15 bits whatever RAND_MAX is, so the result lies in [0, 1) in steps of
// 1/32768.
static float random_unit(void)
{
   return (float)(rand() % 32768) / 32768.0f;
}

/* A random box in a square of the given side: on a half-pixel grid, on an eighth-pixel
   grid, at any float, or placed to touch a neighbour exactly (the neighbour's far edge,
   which for odd fractions is a rounded float sum). */
static void place(std::vector<Obj> &objs, size_t i, float side)
{
   Obj &o = objs[i];
   switch (rand() % 4) {
   case 0:
      // Half-pixel grid: with side 136, rand() % 272 / 2 - 68 gives x from -68 to 67.5 in steps of
      // 0.5.
      o.x = (float)(rand() % (int)(2 * side)) / 2 - side / 2;
      o.y = (float)(rand() % (int)(2 * side)) / 2 - side / 2;
      o.w = (float)(1 + rand() % 8);
      o.h = (float)(1 + rand() % 8);
      break;
   case 1:
      // Eighth-pixel grid over the same square, with sizes from 1/8 to 8 in steps of 1/8.
      o.x = (float)(rand() % (int)(8 * side)) / 8 - side / 2;
      o.y = (float)(rand() % (int)(8 * side)) / 8 - side / 2;
      o.w = (float)(1 + rand() % 64) / 8;
      o.h = (float)(1 + rand() % 64) / 8;
      break;
   case 2:
      o.x = random_unit() * side - side / 2;
      o.y = random_unit() * side - side / 2;
      o.w = 0.3f + random_unit() * 7;
      o.h = 0.3f + random_unit() * 7;
      break;
   default: {
      // Any slot can serve as the neighbour, o itself included; in that case o's new size is
      // already set.
      const Obj &n = objs[rand() % objs.size()];
      o.w = 0.1f + random_unit() * 7;
      o.h = 0.1f + random_unit() * 7;
      if (rand() % 2) {
         // The float sum may land a rounding step inside or outside the exact edge that
         // boxes_overlap computes in double, so the two boxes touch, overlap a hair or miss by a
         // hair.
         o.x = n.x + n.w;
         o.y = n.y + (random_unit() - 0.5f) * n.h;
      } else {
         o.x = n.x + (random_unit() - 0.5f) * n.w;
         o.y = n.y + n.h;
      }
   }
   }
}

static std::vector<Obj> random_objs(int n)
{
   std::vector<Obj> objs(n);
   // The side is always even, so side / 2 is whole and cases 0 and 1 of place stay on their grids.
   // For example, with n = 700, sqrtf(18900) is about 137.5; halved and truncated that gives 68,
   // so the side is 136.
   float side = 2 * (float)(int)(sqrtf((float)n * 27.0f) / 2); /* about 3 overlaps a box */
   for (int i = 0; i < n; i++) {
      objs[i].alive = 1;
      objs[i].x = objs[i].y = 0;
      objs[i].w = objs[i].h = 1;
      place(objs, i, side);
   }
   return objs;
}

/* Moves every box a little, re-places a few (many to touch a neighbour) and lets a few
   die, so that the next pass has to reorder, refresh and drop. */
static void move_objs(std::vector<Obj> &objs)
{
   // The same side that random_objs used for this number of boxes.
   float side = 2 * (float)(int)(sqrtf((float)objs.size() * 27.0f) / 2);
   for (size_t i = 0; i < objs.size(); i++) {
      Obj &o = objs[i];
      // Out of 100 rolls, 10 re-place the box, 2 kill it, 48 shift it and 40 leave it. A dead
      // object stays dead even when it is re-placed.
      int roll = rand() % 100;
      if (roll < 10)
         place(objs, i, side);
      else if (roll < 12)
         o.alive = 0;
      else if (roll < 60) {
         // A step from -0.5 to 0.5, in quarters, on each axis.
         o.x += (float)(rand() % 5 - 2) / 4;
         o.y += (float)(rand() % 5 - 2) / 4;
      }
   }
}

// Registers each element's address. The tests expect add_to_collist to run the update callback on
// each new item, so dead objects are dropped at once.
static COLLIST *list_of(std::vector<Obj> &objs)
{
   COLLIST *list = create_collist(update_obj);
   for (Obj &o : objs)
      add_to_collist(list, &o);
   return list;
}

/* Checks the pairs of one pass: each once, exactly the overlapping live boxes. */
static void expect_pairs(const std::set<Pair> &expected, const Collector &got, int returned,
                         const char *why, int pass)
{
   // A pair delivered twice shows up as the vector being longer than the set.
   std::set<Pair> unique(got.pairs.begin(), got.pairs.end());
   EXPECT_EQ(got.pairs.size(), unique.size()) << why << ", pass " << pass << ": a pair twice";
   // The pass's return value must count every delivered pair.
   EXPECT_EQ((int)got.pairs.size(), returned) << why << ", pass " << pass;
   EXPECT_TRUE(expected == unique) << why << ", pass " << pass << ": expected "
                                   << expected.size() << " pairs, got " << unique.size();
}

// Each case runs four passes with move_objs between them, so later passes meet boxes out of order,
// stale boxes and dead objects.
TEST(Collist, PassesMatchBruteForceWhileBoxesMove)
{
   struct Case {
      int n, strips, wrap;
      const char *why;
   };
   // strips 0 leaves the number of strips to the list; each case's text states what the test
   // expects it to choose.
   const Case cases[] = {
       {700, 0, 0, "below 1600: one sweep along y"},
       {1599, 0, 0, "1599 items: still one sweep"},
       {1600, 0, 0, "1600 items: 10 strips"},
       {3000, 0, 0, "3000 items: 13 strips"},
       {3000, 2, 0, "two strips: long carry-over"},
       {1000, 37, 0, "37 strips, the last one longer"},
       {500, 499, 0, "one item a strip and a last strip of two"},
       {60, 200, 0, "more strips than items: the last strip has all"},
       {3000, 0, 1, "wrap: one sweep along y whatever the strips"},
   };
   // A fixed seed makes a failing case repeat.
   srand(1);
   for (const Case &c : cases) {
      std::vector<Obj> objs = random_objs(c.n);
      COLLIST *list = list_of(objs);
      for (int pass = 0; pass < 4; pass++) {
         std::set<Pair> expected = brute_force_pairs(objs);
         // Refuses a draw so sparse that matching brute force would prove little: there must be
         // more pairs than half the number of boxes.
         ASSERT_GT(expected.size(), (size_t)c.n / 2) << c.why << ": too sparse to mean much";
         Collector got = {};
         // With wrap set, the test expects one sweep along y whatever strips says.
         int found = c.wrap ? _do_collist_collisions_wrap(list, collect, (intptr_t)&got, 0, 0, 1,
                                                          c.strips)
                            : _do_collist_collisions(list, collect, (intptr_t)&got, 1, c.strips);
         expect_pairs(expected, got, found, c.why, pass);
         int alive = 0;
         for (const Obj &o : objs)
            alive += o.alive;
         // The pass updates the list itself, so objects killed by the previous move_objs are
         // already gone from the count.
         EXPECT_EQ(alive, list->count) << c.why;
         move_objs(objs);
      }
      destroy_collist(list);
   }
}

// collect takes out the later item of each batch's last pair while the sweep is still running.
// Every reported pair must still be real, and every overlapping pair of two kept items must still
// be found.
TEST(Collist, TakingItemsOutInsidePairCallbackLosesNoOtherPair)
{
   const int sizes[][2] = {{1200, 0}, {4000, 0}, {4000, 3}};
   srand(2);
   for (const auto &size : sizes) {
      std::vector<Obj> objs = random_objs(size[0]);
      COLLIST *list = list_of(objs);
      for (int pass = 0; pass < 3; pass++) {
         std::set<Pair> expected = brute_force_pairs(objs);
         Collector got = {};
         got.mark_in = list;
         int found = _do_collist_collisions(list, collect, (intptr_t)&got, 1, size[1]);
         EXPECT_EQ((int)got.pairs.size(), found);
         // Makes sure that removals really happened more than a few times.
         ASSERT_GT(got.marked.size(), 5u);
         std::set<Pair> unique(got.pairs.begin(), got.pairs.end());
         EXPECT_EQ(got.pairs.size(), unique.size()) << "a pair twice";
         // Pairs involving a taken-out item may or may not be reported, but none may be false.
         for (const Pair &p : unique)
            EXPECT_TRUE(expected.count(p)) << "reported a pair that does not overlap";
         for (const Pair &p : expected) {
            if (!got.marked.count(p.first) && !got.marked.count(p.second)) {
               EXPECT_TRUE(unique.count(p)) << "n " << size[0] << ", pass " << pass
                                            << ": lost a pair of two items kept";
            }
         }
         /* the next update drops the taken-out items */
         for (const void *o : got.marked)
            ((Obj *)o)->alive = 0;
         int alive_before = list->count;
         // The marked objects were made dead just above so that the next brute-force reference
         // leaves them out. _update_collist returns how many items it dropped, which must be
         // exactly the taken-out ones.
         EXPECT_EQ((int)got.marked.size(), _update_collist(list, 1));
         EXPECT_EQ(alive_before - (int)got.marked.size(), list->count);
         move_objs(objs);
      }
      destroy_collist(list);
   }
}

// Each case runs with one strip and with two, on two local boxes whose addresses identify the
// pair.
TEST(Collist, TwoBoxCases)
{
   /* 1 + 2^-23 + 1 rounds to 2.0f: b starts a float step above a's bottom, so a cut
      rounded to float would lose the pair */
   const float just_over_one = 1.00000012f;
   struct Case {
      Obj a, b;
      int pairs;
      const char *why;
   };
   // For example, with one pixel in common, a spans 9 to 19 and b spans 0 to 10, so they share 9
   // to 10. An empty box at x 10 on the right edge fails 10 < 0 + 10.
   const Case cases[] = {
       {{0, 0, 10, 10, 1}, {10, 0, 10, 10, 1}, 0, "touch along x"},
       {{9, 0, 10, 10, 1}, {0, 0, 10, 10, 1}, 1, "one pixel in common along x"},
       {{0, 0, 10, 10, 1}, {0, 10, 10, 10, 1}, 0, "touch along y"},
       {{0, 0, 10, 10, 1}, {0, 9.5f, 10, 10, 1}, 1, "half a pixel along y"},
       {{0, 1, 10, just_over_one, 1}, {0, 2, 10, 1, 1}, 1, "overlap of 2^-23 along y"},
       {{1, 0, just_over_one, 10, 1}, {2, 0, 1, 10, 1}, 1, "overlap of 2^-23 along x"},
       {{0, 0, 10, 10, 1}, {2, 2, 0, 0, 1}, 1, "an empty box strictly inside another"},
       {{0, 0, 10, 10, 1}, {10, 2, 0, 0, 1}, 0, "an empty box on the right edge"},
       {{-5, -5, 4, 4, 1}, {-2, -2, 4, 4, 1}, 1, "negative corners"},
   };
   for (const Case &c : cases) {
      for (int strips : {1, 2}) {
         Obj a = c.a, b = c.b;
         COLLIST *list = create_collist(update_obj);
         add_to_collist(list, &a);
         add_to_collist(list, &b);
         Collector got = {};
         EXPECT_EQ(c.pairs, _do_collist_collisions(list, collect, (intptr_t)&got, 1, strips))
             << c.why << ", strips " << strips;
         if (c.pairs) {
            EXPECT_TRUE(got.pairs.size() == 1 && got.pairs[0] == ordered(&a, &b)) << c.why;
         }
         destroy_collist(list);
      }
   }

   COLLIST *empty = create_collist(update_obj);
   Collector got = {};
   // An empty list gives 0 pairs and never calls the callback.
   EXPECT_EQ(0, do_collist_collisions(empty, collect, (intptr_t)&got));
   EXPECT_EQ(0, _do_collist_collisions(empty, collect, (intptr_t)&got, 1, 5));
   EXPECT_TRUE(got.batches.empty());
   destroy_collist(empty);
}

// 300 boxes of 20 by 20, with corners within 0..6 by 0..4, all overlap. That gives 300 * 299 / 2 =
// 44850 pairs: 350 full batches of 128 (44800) and one batch of 50.
TEST(Collist, PairsComeInBatchesOf128)
{
   std::vector<Obj> objs(300);
   for (int i = 0; i < 300; i++)
      objs[i] = {(float)(i % 7), (float)(i % 5), 20, 20, 1};
   COLLIST *list = list_of(objs);
   Collector got = {};
   EXPECT_EQ(44850, do_collist_collisions(list, collect, (intptr_t)&got));
   std::vector<int> expected(350, 128);
   expected.push_back(50);
   EXPECT_EQ(expected, got.batches);
   std::set<Pair> unique(got.pairs.begin(), got.pairs.end());
   EXPECT_EQ(44850u, unique.size());
   // With no callback, the pass still returns the count.
   EXPECT_EQ(44850, do_collist_collisions(list, NULL, 0)) << "no callback: only counted";
   destroy_collist(list);
}

TEST(Collist, StopAnswerEndsTheSweep)
{
   /* 300 boxes all overlapping: one sweep along y stops after the first batch */
   std::vector<Obj> heap(300, Obj{0, 0, 10, 10, 1});
   COLLIST *list = list_of(heap);
   Collector got = {};
   got.stop = 1;
   // Every box overlaps every other, so the first batch fills to 128 and the stop answer ends the
   // pass there.
   EXPECT_EQ(128, do_collist_collisions(list, collect, (intptr_t)&got));
   EXPECT_EQ(std::vector<int>{128}, got.batches);
   for (const auto &pair : got.raw)
      ASSERT_LT((uintptr_t)pair.first, (uintptr_t)pair.second) << "equal y: by address";
   destroy_collist(list);

   /* two strips of 20 boxes each, all overlapping within a strip (190 pairs each) and
      not across: a stop ends only the current strip */
   std::vector<Obj> two(40);
   for (int i = 0; i < 40; i++)
      two[i] = {0, i < 20 ? 0.0f : 100.0f, 10, 10, 1};
   list = list_of(two);
   Collector stopped = {};
   stopped.stop = 1;
   // Each group of 20 gives 20 * 19 / 2 = 190 pairs, delivered as 128 then 62. Stopping after each
   // strip's first batch yields 2 * 128 = 256.
   EXPECT_EQ(256, _do_collist_collisions(list, collect, (intptr_t)&stopped, 1, 2));
   EXPECT_EQ((std::vector<int>{128, 128}), stopped.batches);
   Collector all = {};
   EXPECT_EQ(380, _do_collist_collisions(list, collect, (intptr_t)&all, 1, 2));
   EXPECT_EQ((std::vector<int>{128, 62, 128, 62}), all.batches);
   /* equal x: items go by address, and a pair names the earlier item first */
   for (const auto &pair : all.raw)
      ASSERT_LT((uintptr_t)pair.first, (uintptr_t)pair.second);
   destroy_collist(list);
}

/* Records every update call: which object, in which slot. */
static std::vector<std::pair<const void *, int>> update_calls;
// Must point at the list being updated, because the recorded slot is the item's offset into that
// list's items array.
static COLLIST *recorded_list;

static void update_and_record(COLLIST_ITEM *item)
{
   // Recorded before update_obj runs, so a dropped item is logged with its data still set.
   update_calls.push_back({item->data, (int)(item - recorded_list->items)});
   update_obj(item);
}

// o[1] dies, and o[3] moves to y 3.5 but keeps its place in y order.
TEST(Collist, UpdateDropsAnItemAndRefreshesEachOnce)
{
   Obj o[5] = {{0, 0, 1, 1, 1}, {0, 1, 1, 1, 1}, {0, 2, 1, 1, 1}, {0, 3, 1, 1, 1},
               {0, 4, 1, 1, 1}};
   COLLIST *list = create_collist(update_and_record);
   recorded_list = list;
   for (Obj &obj : o)
      add_to_collist(list, &obj);
   o[1].alive = 0;
   o[3].y = 3.5f;
   update_calls.clear();
   EXPECT_EQ(1, _update_collist(list, 1));
   ASSERT_EQ(4, list->count);
   const void *order[] = {&o[0], &o[2], &o[3], &o[4]};
   for (int i = 0; i < 4; i++)
      EXPECT_EQ(order[i], list->items[i].data) << i;
   EXPECT_EQ(3.5f, list->items[2].y) << "refreshed in its new slot";
   // Each object is updated once, in slot order. After o[1] is dropped from slot 1, o[2] is
   // updated in slot 1, so later items have already moved down when their update runs.
   std::vector<std::pair<const void *, int>> expected = {
       {&o[0], 0}, {&o[1], 1}, {&o[2], 1}, {&o[3], 2}, {&o[4], 3}};
   EXPECT_EQ(expected, update_calls);
   destroy_collist(list);
}

TEST(Collist, AddingAndGrowing)
{
   Obj dead = {0, 0, 1, 1, 0};
   Obj live[17];
   COLLIST *list = create_collist(update_obj);
   EXPECT_EQ(0, list->count);
   EXPECT_EQ(0, list->capacity);
   EXPECT_EQ(NULL, list->items);
   // add_to_collist returns 1 even when the new item is dropped at once.
   EXPECT_EQ(1, add_to_collist(list, &dead));
   EXPECT_EQ(0, list->count) << "a callback that clears data drops the new item";
   // An item given with null data is dropped as well.
   COLLIST_ITEM no_data = {1, 2, 3, 4, NULL};
   EXPECT_EQ(1, add_to_collist_coldata(list, &no_data));
   EXPECT_EQ(0, list->count);
   for (int i = 0; i < 16; i++) {
      live[i] = {(float)i, 0, 1, 1, 1};
      add_to_collist(list, &live[i]);
   }
   EXPECT_EQ(16, list->count);
   EXPECT_EQ(16, list->capacity);
   // The item's own box is expected to stay as given (y 6); live[16] serves only as a data
   // pointer.
   COLLIST_ITEM ready = {5, 6, 7, 8, &live[16]};
   add_to_collist_coldata(list, &ready);
   EXPECT_EQ(17, list->count);
   // Capacity is 16 after 16 items and 32 for the 17th.
   EXPECT_EQ(32, list->capacity);
   EXPECT_EQ(6.0f, list->items[16].y);
   EXPECT_EQ(&live[16], list->items[16].data);
   EXPECT_EQ(15.0f, list->items[15].x) << "earlier items survive the reallocation";
   destroy_collist(list);
   // A null list is accepted.
   destroy_collist(NULL);
}

/* A list of fake data pointers (never followed) with boxes that stay as added. */
static COLLIST *list_of_pointers(const std::vector<uintptr_t> &data)
{
   // Item i sits at y = i, so the items start in y order.
   COLLIST *list = create_collist(NULL);
   for (size_t i = 0; i < data.size(); i++) {
      COLLIST_ITEM item = {0, (float)i, 1, 1, (void *)data[i]};
      add_to_collist_coldata(list, &item);
   }
   return list;
}

static std::vector<uintptr_t> data_of(const COLLIST *list)
{
   std::vector<uintptr_t> data;
   for (int i = 0; i < list->count; i++)
      data.push_back((uintptr_t)list->items[i].data);
   return data;
}

TEST(Collist, RemovesEveryItemWithAGivenPointer)
{
   // 0x10 appears three times; both removal calls take out every copy and keep the other items in
   // order.
   COLLIST *list = list_of_pointers({0x10, 0x20, 0x10, 0x30, 0x10});
   // A pointer that is absent leaves the list unchanged.
   remove_from_collist(list, (void *)0x40);
   EXPECT_EQ((std::vector<uintptr_t>{0x10, 0x20, 0x10, 0x30, 0x10}), data_of(list));
   void *shared[] = {(void *)0x10};
   remove_n_from_collist(list, 1, shared);
   EXPECT_EQ((std::vector<uintptr_t>{0x20, 0x30}), data_of(list));
   // Capacity is still the 16 that adding reached.
   EXPECT_EQ(16, list->capacity) << "removing never shrinks";
   remove_from_collist(list, (void *)0x30);
   EXPECT_EQ((std::vector<uintptr_t>{0x20}), data_of(list));
   destroy_collist(list);
}

TEST(Collist, RemovesPointersFarApart)
{
   /* differences of these addresses do not fit an int */
   const std::vector<uintptr_t> all = {
       0x1, 0x100000000, 0x180000000, 0x7fffffff0000, 0x8000000000000000, 0xffffffff00000000,
       0x200000001, 0x7fffffff, 0x80000000, 0x00000000ffffffff};
   COLLIST *list = list_of_pointers(all);
   // The array is given out of order; afterwards the test expects it sorted as unsigned values,
   // with 0x8000000000000000 and 0xffffffff00000000 last.
   void *gone[] = {(void *)0xffffffff00000000, (void *)0x1, (void *)0x8000000000000000,
                   (void *)0x100000000, (void *)0x80000000};
   remove_n_from_collist(list, 5, gone);
   // The five remaining items keep their order in the list.
   EXPECT_EQ((std::vector<uintptr_t>{0x180000000, 0x7fffffff0000, 0x200000001, 0x7fffffff,
                                     0x00000000ffffffff}),
             data_of(list));
   const uintptr_t sorted[] = {0x1, 0x80000000, 0x100000000, 0x8000000000000000,
                               0xffffffff00000000};
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(sorted[i], (uintptr_t)gone[i]) << "the array is left sorted, unsigned";
   void *rest[] = {(void *)0x00000000ffffffff, (void *)0x7fffffff0000, (void *)0x7fffffff,
                   (void *)0x180000000, (void *)0x200000001};
   remove_n_from_collist(list, 5, rest);
   EXPECT_EQ(0, list->count);
   destroy_collist(list);
}

// Update callback that leaves each box as it was given.
static void leave_box(COLLIST_ITEM *) {}

// Items sort by y, then by data as an unsigned address; the expected orders assume &shared sorts
// after 0x10.
TEST(Collist, SortModes)
{
   int shared;
   /* a and b are equal for the order (same y, same data); only x tells them apart */
   const COLLIST_ITEM start[] = {{0, 5, 1, 1, (void *)0x40}, {1, 1, 1, 1, &shared},
                                 {2, 1, 1, 1, &shared},      {0, 0, 1, 1, (void *)0x50},
                                 {0, 1, 1, 1, (void *)0x10}};
   /* expected x of the items after sorting: y first, then data unsigned */
   struct Case {
      int mode;
      float x[5];
      const char *why;
   };
   // For example, mode 1 gives y 0 (x 0), then y 1 with 0x10 (x 0), a (x 1) and b (x 2), then y 5
   // (x 0).
   const Case cases[] = {
       {1, {0, 0, 1, 2, 0}, "adjacent moves keep a before b"},
       {-1, {0, 1, 2, 0, 0}, "-1 leaves the order alone"},
   };
   for (const Case &c : cases) {
      COLLIST *list = create_collist(leave_box);
      for (const COLLIST_ITEM &item : start)
         add_to_collist_coldata(list, &item);
      // No item is dropped, so the result is 0.
      EXPECT_EQ(0, _update_collist(list, c.mode));
      for (int i = 0; i < 5; i++)
         EXPECT_EQ(c.x[i], list->items[i].x) << c.why << ", item " << i;
      destroy_collist(list);
   }
   COLLIST *list = create_collist(leave_box);
   for (const COLLIST_ITEM &item : start)
      add_to_collist_coldata(list, &item);
   // update_collist picks its own sort. Only the y order and the first of the y = 1 items are
   // checked, since a and b may come out either way.
   EXPECT_EQ(0, update_collist(list));
   const float y[] = {0, 1, 1, 1, 5};
   for (int i = 0; i < 5; i++)
      EXPECT_EQ(y[i], list->items[i].y) << "quicksort, item " << i;
   EXPECT_EQ((void *)0x10, list->items[1].data) << "equal y: smaller address first";
   destroy_collist(list);
}

TEST(Collist, ItemTakenOutOutsideAPassIsDroppedByTheNextUpdate)
{
   // The three boxes overlap pairwise, so there are three pairs before any removal.
   Obj o[3] = {{0, 0, 5, 5, 1}, {1, 1, 5, 5, 1}, {2, 2, 5, 5, 1}};
   COLLIST *list = create_collist(update_and_record);
   recorded_list = list;
   for (Obj &obj : o)
      add_to_collist(list, &obj);
   // Called outside a pass, this is expected to move the item far out (x 1e18) with zero width, so
   // that it meets nothing.
   remove_from_collist_during_callback(&list->items[1]);
   EXPECT_EQ(1e18f, list->items[1].x);
   EXPECT_EQ(0.0f, list->items[1].w);
   update_calls.clear();
   Collector got = {};
   // The pass's update drops the taken-out item, leaving only the pair of o[0] and o[2].
   EXPECT_EQ(1, do_collist_collisions(list, collect, (intptr_t)&got));
   EXPECT_EQ(2, list->count);
   EXPECT_EQ(ordered(&o[0], &o[2]), got.pairs.at(0));
   std::vector<std::pair<const void *, int>> expected = {
       {&o[0], 0}, {NULL, 1}, {&o[2], 1}};
   EXPECT_EQ(expected, update_calls) << "the marked item reaches the callback once, null";
   destroy_collist(list);
}

/* Running out of memory, in a child process whose address space is capped. The
   sanitizers reserve far more address space than any cap would allow. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NO_MEMORY_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NO_MEMORY_CAP 1
#endif
#endif

#ifndef NO_MEMORY_CAP

// Sets the address-space limit to the process's current size plus extra bytes. The first field of
// /proc/self/statm is the total program size in pages, counted here as 4096 bytes. Exit codes 90
// and 91 set setup failures apart from test results.
static void cap_address_space(size_t extra)
{
   long pages = 0;
   FILE *f = fopen("/proc/self/statm", "r");
   if (!f || fscanf(f, "%ld", &pages) != 1)
      _exit(90);
   fclose(f);
   struct rlimit limit;
   // The soft and hard limits are set equal.
   limit.rlim_cur = limit.rlim_max = (rlim_t)pages * 4096 + extra;
   if (setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(91);
}

// Adds one item at a time under the cap until add_to_collist returns 0. It then checks that the
// failed add left the count, capacity, buffer and every item as they were; each failing check
// exits with its own code.
static void grow_until_no_memory(void)
{
   // Static, so the single data pointer stays valid for the whole child run.
   static Obj obj = {0, 0, 1, 1, 1};
   COLLIST *list = create_collist(update_obj);
   // The cap is set after create_collist and leaves 1 MiB beyond what is already mapped.
   cap_address_space(1 << 20);
   for (;;) {
      int count = list->count, capacity = list->capacity;
      COLLIST_ITEM *items = list->items;
      if (!add_to_collist(list, &obj)) {
         // A failed growth must not replace, shrink or lengthen the buffer.
         if (list->count != count || list->capacity != capacity || list->items != items)
            _exit(1);
         for (int i = 0; i < count; i++) {
            if (list->items[i].data != &obj)
               _exit(2);
         }
         _exit(0);
      }
      if (list->count != count + 1)
         _exit(3);
   }
}

// Counts the update calls made during the pass that runs out of memory.
static int no_memory_pass_calls;

static void count_and_update(COLLIST_ITEM *item)
{
   no_memory_pass_calls++;
   update_obj(item);
}

// Builds a large unsorted list, caps memory, and expects the pass to return -1 before it touches
// anything: no update call, no item dropped and the order unchanged.
static void pass_without_memory(void)
{
   /* 100000 boxes, every other one out of order: the strip sweep needs its scratch */
   const int n = 100000;
   std::vector<Obj> objs(n);
   // i ^ 1 swaps each neighbouring pair, so y runs 1, 0, 3, 2, and so on.
   for (int i = 0; i < n; i++)
      objs[i] = {0, (float)(i ^ 1), 1, 2, 1};
   COLLIST *list = create_collist(count_and_update);
   for (Obj &o : objs)
      add_to_collist(list, &o);
   no_memory_pass_calls = 0;
   // 64 KiB of headroom is far less than one pointer for each of 100000 items.
   cap_address_space(64 << 10);
   // The user value 0 is not read, because collect is not expected to be called.
   if (do_collist_collisions(list, collect, 0) != -1)
      _exit(1);
   if (no_memory_pass_calls != 0 || list->count != n)
      _exit(2);
   for (int i = 0; i < n; i++) {
      if (list->items[i].data != &objs[i])
         _exit(3); /* not even sorted: untouched */
   }
   _exit(0);
}

#endif

// The threadsafe style runs each child as a fresh run of the test program, so the cap limits only
// the child. Each child exits 0 when its checks pass, and stderr must match the allocation error
// message.
TEST(CollistDeathTest, NoMemoryLeavesTheListAsItWas)
{
#ifdef NO_MEMORY_CAP
   GTEST_SKIP() << "address-space cap does not work under a sanitizer";
#else
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(grow_until_no_memory(), ::testing::ExitedWithCode(0),
               "\\( list->items \\*\\)malloc\\( COLLIST_ITEM \\* sizeof\\( [0-9]+ \\) \\) Error "
               "at line [0-9]+ of collision/collist.cpp");
   EXPECT_EXIT(pass_without_memory(), ::testing::ExitedWithCode(0),
               "\\( scratch \\*\\)malloc\\( COLLIST_ITEM \\* \\* sizeof\\( 100000 \\) \\) Error");
#endif
}
