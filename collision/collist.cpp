#include "collision/collist.h"

#include "support/common.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* A batch being filled by a sweep, with the running total of pairs found. */
typedef struct PAIR_BATCH {
   COLLIST_PAIR_CALLBACK callback;
   int n;
   int total;
   COLLIST_PAIRS block;
} PAIR_BATCH;

static void start_batch(PAIR_BATCH *batch, COLLIST_PAIR_CALLBACK callback, intptr_t user)
{
   batch->callback = callback;
   batch->n = 0;
   batch->total = 0;
   batch->block.user = user;
}

/* Stores a pair; when the batch fills, hands it over. Non-zero when the callback asks
   to stop. */
static inline int add_pair(PAIR_BATCH *batch, void *a, void *b)
{
   batch->block.pairs[batch->n][0] = a;
   batch->block.pairs[batch->n][1] = b;
   if (++batch->n < COLLIST_BATCH)
      return 0;
   batch->n = 0;
   batch->total += COLLIST_BATCH;
   return batch->callback && batch->callback(COLLIST_BATCH, &batch->block);
}

/* Hands over what is left; the answer no longer matters. */
static int finish_batch(PAIR_BATCH *batch)
{
   if (batch->n > 0) {
      batch->total += batch->n;
      if (batch->callback)
         batch->callback(batch->n, &batch->block);
      batch->n = 0;
   }
   return batch->total;
}

/* The order of the list: by y, then by data as an unsigned address. */
static inline int goes_after_y(const COLLIST_ITEM *a, const COLLIST_ITEM *b)
{
   return a->y > b->y || (a->y == b->y && (uintptr_t)a->data > (uintptr_t)b->data);
}

static inline int goes_after_x(const COLLIST_ITEM *a, const COLLIST_ITEM *b)
{
   return a->x > b->x || (a->x == b->x && (uintptr_t)a->data > (uintptr_t)b->data);
}

static int qsort_COLLIST_ITEM_y(const void *pa, const void *pb)
{
   const COLLIST_ITEM *a = (const COLLIST_ITEM *)pa;
   const COLLIST_ITEM *b = (const COLLIST_ITEM *)pb;
   return goes_after_y(a, b) - goes_after_y(b, a);
}

/* Addresses compare as unsigned numbers: a difference of two 64-bit addresses does not
   fit an int. */
static int qsort_pointers(const void *pa, const void *pb)
{
   uintptr_t a = (uintptr_t) * (void *const *)pa;
   uintptr_t b = (uintptr_t) * (void *const *)pb;
   return (a > b) - (a < b);
}

/* Makes room for n more items at the end. 1, or 0 with the list untouched if no memory. */
static int _collist_add(COLLIST *list, int n)
{
   if (n > INT32_MAX - 15 - list->count) {
      report_no_memory("list->items", "COLLIST_ITEM", list->count, __LINE__, __FILE__);
      return 0;
   }
   int32_t new_count = list->count + n;
   if (new_count > list->capacity) {
      int32_t capacity = (new_count + 15) & ~15;
      COLLIST_ITEM *items =
          (COLLIST_ITEM *)realloc(list->items, (size_t)capacity * sizeof(COLLIST_ITEM));
      if (!items) {
         report_no_memory("list->items", "COLLIST_ITEM", capacity, __LINE__, __FILE__);
         return 0;
      }
      list->items = items;
      list->capacity = capacity;
   }
   list->count = new_count;
   return 1;
}

COLLIST *create_collist(COLLIST_UPDATE_CALLBACK callback)
{
   COLLIST *list = (COLLIST *)malloc(sizeof(COLLIST));
   if (!list) {
      report_no_memory("list", "COLLIST", 1, __LINE__, __FILE__);
      return NULL;
   }
   list->count = 0;
   list->capacity = 0;
   list->items = NULL;
   list->callback = callback;
   return list;
}

void destroy_collist(COLLIST *list)
{
   if (!list)
      return;
   free(list->items);
   free(list);
}

int add_to_collist(COLLIST *list, void *data)
{
   if (!_collist_add(list, 1))
      return 0;
   COLLIST_ITEM *item = &list->items[list->count - 1];
   item->x = item->y = item->w = item->h = 0.0f;
   item->data = data;
   if (list->callback)
      list->callback(item);
   if (!item->data)
      list->count--;
   return 1;
}

int add_to_collist_coldata(COLLIST *list, const COLLIST_ITEM *item)
{
   if (!_collist_add(list, 1))
      return 0;
   list->items[list->count - 1] = *item;
   if (!item->data)
      list->count--;
   return 1;
}

void remove_n_from_collist(COLLIST *list, int n, void **data)
{
   if (!list || n <= 0 || !data)
      return;
   qsort(data, (size_t)n, sizeof(void *), qsort_pointers);
   COLLIST_ITEM *items = list->items;
   int kept = 0;
   for (int i = 0; i < list->count; i++) {
      if (bsearch(&items[i].data, data, (size_t)n, sizeof(void *), qsort_pointers))
         continue;
      if (kept != i)
         items[kept] = items[i];
      kept++;
   }
   list->count = kept;
}

void remove_from_collist(COLLIST *list, void *data)
{
   remove_n_from_collist(list, 1, &data);
}

void remove_from_collist_during_callback(COLLIST_ITEM *item)
{
   item->x = item->y = 1.0e18f;
   item->w = item->h = 0.0f;
   item->data = NULL;
}

/* Mode 1 is an insertion sort: a list that moved a little since the previous pass is
   nearly in order, so most items stay put. It is stable, as the quicksort need not be. */
static void _sort_collidables_y(COLLIST_ITEM *items, int n, int sort_mode)
{
   if (sort_mode == -1 || n < 2)
      return;
   if (sort_mode != 1) {
      qsort(items, (size_t)n, sizeof(COLLIST_ITEM), qsort_COLLIST_ITEM_y);
      return;
   }
   for (int i = 1; i < n; i++) {
      if (!goes_after_y(&items[i - 1], &items[i]))
         continue;
      COLLIST_ITEM moving = items[i];
      int j = i;
      do {
         items[j] = items[j - 1];
         j--;
      } while (j > 0 && goes_after_y(&items[j - 1], &moving));
      items[j] = moving;
   }
}

int _update_collist(COLLIST *list, int sort_mode)
{
   COLLIST_ITEM *items = list->items;
   COLLIST_UPDATE_CALLBACK callback = list->callback;
   int n = list->count;
   int kept = 0;
   /* every item is refreshed once, in the slot it ends up in: after a drop, the
      following items move down before their callback runs */
   for (int i = 0; i < n; i++) {
      if (kept != i)
         items[kept] = items[i];
      if (callback)
         callback(&items[kept]);
      if (items[kept].data)
         kept++;
   }
   list->count = kept;
   _sort_collidables_y(items, kept, sort_mode);
   return n - kept;
}

int update_collist(COLLIST *list)
{
   return _update_collist(list, 0);
}

/* The one-dimensional sweep over items sorted by y. An item whose data is null was
   taken out by a pair callback during this sweep: its box no longer keeps the order, so
   it is passed over rather than allowed to end a scan early. */
static int _find_collisions_y(const COLLIST_ITEM *items, int n, COLLIST_PAIR_CALLBACK callback,
                              intptr_t user)
{
   PAIR_BATCH batch;
   start_batch(&batch, callback, user);
   for (int i = 0; i < n; i++) {
      const COLLIST_ITEM *a = &items[i];
      if (!a->data)
         continue;
      /* in double the sum of two floats of like size is exact, so a box that reaches
         past another's top edge by less than a float step still counts */
      double bottom = (double)a->y + a->h;
      double centre2 = 2.0 * a->x + a->w;
      for (int j = i + 1; j < n; j++) {
         const COLLIST_ITEM *b = &items[j];
         if (!b->data)
            continue;
         if (!((double)b->y < bottom))
            break;
         if (fabs(centre2 - (2.0 * b->x + b->w)) < (double)a->w + b->w) {
            if (add_pair(&batch, a->data, b->data))
               return batch.total;
            if (!a->data)
               break;
         }
      }
   }
   return finish_batch(&batch);
}

/* Ordered 32-bit key of a float: unsigned comparison of keys is float comparison. */
static inline uint32_t x_key(float x)
{
   x += 0.0f; /* -0 becomes +0, which compares equal to it */
   uint32_t u;
   memcpy(&u, &x, sizeof u);
   return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

/* Sorts a strip's segment by x, then data: the c carried items at seg[0..c) are sorted
   already, the m own items are own[0..m) in list order. The own items go through a
   radix sort on their x keys (ties by data fixed afterwards), then the two runs merge
   from the back into seg[0..c+m). scratch holds 2 * m keys. */
static void _sort_collidables_x_indirect(COLLIST_ITEM **seg, int c, COLLIST_ITEM *own, int m,
                                         uint64_t *scratch)
{
   if (m == 0)
      return;
   uint64_t *a = scratch, *b = scratch + m;
   uint32_t counts[4][256];
   memset(counts, 0, sizeof counts);
   for (int i = 0; i < m; i++) {
      uint32_t key = x_key(own[i].x);
      a[i] = ((uint64_t)key << 32) | (uint32_t)i;
      counts[0][key & 255]++;
      counts[1][(key >> 8) & 255]++;
      counts[2][(key >> 16) & 255]++;
      counts[3][key >> 24]++;
   }
   for (int digit = 0; digit < 4; digit++) {
      uint32_t *count = counts[digit];
      int shift = 32 + 8 * digit;
      if (count[(a[0] >> shift) & 255] == (uint32_t)m)
         continue; /* every key has the same byte here */
      uint32_t sum = 0;
      for (int d = 0; d < 256; d++) {
         uint32_t here = count[d];
         count[d] = sum;
         sum += here;
      }
      for (int i = 0; i < m; i++)
         b[count[(a[i] >> shift) & 255]++] = a[i];
      uint64_t *t = a;
      a = b;
      b = t;
   }
   /* equal x: order by data */
   for (int i = 1; i < m; i++) {
      if ((a[i] >> 32) != (a[i - 1] >> 32))
         continue;
      uint64_t moving = a[i];
      uintptr_t data = (uintptr_t)own[(uint32_t)moving].data;
      int j = i;
      while (j > 0 && (a[j - 1] >> 32) == (moving >> 32) &&
             (uintptr_t)own[(uint32_t)a[j - 1]].data > data) {
         a[j] = a[j - 1];
         j--;
      }
      a[j] = moving;
   }
   int i = c - 1, to = c + m - 1;
   for (int j = m - 1; j >= 0;) {
      COLLIST_ITEM *o = &own[(uint32_t)a[j]];
      if (i >= 0 && goes_after_x(seg[i], o)) {
         seg[to--] = seg[i--];
      } else {
         seg[to--] = o;
         j--;
      }
   }
}

/* Sweeps one strip's segment, sorted by x. Items before first_own in the list were
   carried in from the previous strip; a pair of two of them was reported there. Items
   taken out during the sweep are passed over, as in the one-dimensional sweep. */
static int _find_collisions_x_indirect_skip(COLLIST_ITEM *const *seg, int len,
                                            const COLLIST_ITEM *first_own,
                                            COLLIST_PAIR_CALLBACK callback, intptr_t user)
{
   PAIR_BATCH batch;
   start_batch(&batch, callback, user);
   for (int i = 0; i < len; i++) {
      const COLLIST_ITEM *a = seg[i];
      if (!a->data)
         continue;
      double right = (double)a->x + a->w;
      double centre2 = 2.0 * a->y + a->h;
      int a_carried = a < first_own;
      for (int j = i + 1; j < len; j++) {
         const COLLIST_ITEM *b = seg[j];
         if (!b->data)
            continue;
         if (!((double)b->x < right))
            break;
         if (a_carried && b < first_own)
            continue;
         if (fabs(centre2 - (2.0 * b->y + b->h)) < (double)a->h + b->h) {
            if (add_pair(&batch, a->data, b->data))
               return batch.total;
            if (!a->data)
               break;
         }
      }
   }
   return finish_batch(&batch);
}

/* The top edge that decides the carry-over: the y of the strip's last own item. An item
   taken out during the sweep has lost its y, so an earlier one stands in; a lower edge
   only carries more items along. */
static double last_top_edge(const COLLIST_ITEM *items, int end)
{
   for (int i = end - 1; i >= 0; i--) {
      if (items[i].data)
         return items[i].y;
   }
   return -HUGE_VAL;
}

/* The strip-wise sweep over n items sorted by y, cut into s strips. p has room for n
   pointers, scratch for 2 * n keys. */
static int _find_collisions_2d_indirect(COLLIST_ITEM *items, int n, int s, COLLIST_ITEM **p,
                                        uint64_t *scratch, COLLIST_PAIR_CALLBACK callback,
                                        intptr_t user)
{
   int per = n / s;
   int total = 0;
   int carried = 0;
   if (per > 0) {
      for (int k = 0; k < s - 1; k++) {
         int own = per * k, end = per * (k + 1), start = own - carried;
         double last_top = last_top_edge(items, end);
         _sort_collidables_x_indirect(p + start, carried, items + own, per, scratch);
         total += _find_collisions_x_indirect_skip(p + start, end - start, items + own,
                                                   callback, user);
         /* the boxes that reach below the strip's last top edge may meet the next
            strip's; they move, in x order, to just before its own items. Items taken
            out stay behind, as their x no longer keeps the order. */
         int to = end;
         for (int i = end - 1; i >= start; i--) {
            if (p[i]->data && (double)p[i]->y + p[i]->h > last_top)
               p[--to] = p[i];
         }
         carried = end - to;
      }
   }
   int own = per * (s - 1);
   if (per == 0)
      own = 0;
   int start = own - carried;
   _sort_collidables_x_indirect(p + start, carried, items + own, n - own, scratch);
   total += _find_collisions_x_indirect_skip(p + start, n - start, items + own, callback, user);
   return total;
}

static int strips_for(int count)
{
   int strips = (int)sqrt((double)(count / 16));
   return strips <= 9 ? 1 : strips;
}

int _do_collist_collisions(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback, intptr_t user,
                           int sort_mode, int strips)
{
   /* The update only drops items, so room for today's count is enough; taking it first
      means a failure leaves the list untouched. */
   int before = list->count;
   int may_cut = strips == 0 ? strips_for(before) > 1 : (strips > 1 && before > 0);
   void *scratch = NULL;
   if (may_cut) {
      scratch = malloc((size_t)before * (sizeof(COLLIST_ITEM *) + 2 * sizeof(uint64_t)));
      if (!scratch) {
         report_no_memory("scratch", "COLLIST_ITEM *", before, __LINE__, __FILE__);
         return -1;
      }
   }
   _update_collist(list, sort_mode);
   int n = list->count;
   int s = strips == 0 ? strips_for(n) : strips;
   int found;
   if (s <= 1)
      found = _find_collisions_y(list->items, n, pair_callback, user);
   else if (n == 0)
      found = 0;
   else
      found = _find_collisions_2d_indirect(
          list->items, n, s, (COLLIST_ITEM **)((uint64_t *)scratch + 2 * (size_t)before),
          (uint64_t *)scratch, pair_callback, user);
   free(scratch);
   return found;
}

int do_collist_collisions(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback, intptr_t user)
{
   return _do_collist_collisions(list, pair_callback, user, 1, 0);
}

int _do_collist_collisions_wrap(COLLIST *list, COLLIST_PAIR_CALLBACK pair_callback,
                                intptr_t user, int reserved_a, int reserved_b, int sort_mode,
                                int strips)
{
   (void)reserved_a;
   (void)reserved_b;
   (void)strips;
   _update_collist(list, sort_mode);
   return _find_collisions_y(list->items, list->count, pair_callback, user);
}
